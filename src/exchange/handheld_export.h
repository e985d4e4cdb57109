#pragma once

#include <ctime>
#include <string>

#include "shell/port.h"

namespace corvane {

// "DMRIds_%Y%m%d_%H%M%S.dat" at the local time now.
std::string handheld_file_name(std::time_t now);

// The save dialog of the export button, in the user's home folder.
FileDialogSpec export_save_dialog(std::time_t now);

// A typed name without an extension gets the default one.
std::string with_default_extension(const std::string& path, const std::string& extension);

}  // namespace corvane
