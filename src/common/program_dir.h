#pragma once

#include <filesystem>

namespace corvane {

// The folder that holds the running executable (not the working directory).
std::filesystem::path program_dir();

}  // namespace corvane
