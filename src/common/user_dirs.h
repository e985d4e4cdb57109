#pragma once

#include <filesystem>

namespace corvane {

// The program's folder under the user's configuration folder: $XDG_CONFIG_HOME/corvane
// (~/.config/corvane when unset).
std::filesystem::path user_config_dir();

// The program's folder under the user's data folder: $XDG_DATA_HOME/corvane
// (~/.local/share/corvane when unset).
std::filesystem::path user_data_dir();

}  // namespace corvane
