/*
 * Finds the program's folders from the XDG variables, falling back to paths under HOME.
 */
#include "common/user_dirs.h"

#include <cstdlib>

namespace corvane {
namespace {

std::filesystem::path xdg_dir(const char* variable, const char* under_home) {
    const char* set = std::getenv(variable);
    // Only an absolute value counts; a relative or empty value falls back. Without HOME, the path
    // is relative to the working directory.
    if (set != nullptr && *set == '/') {
        return std::filesystem::path(set) / "corvane";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / under_home / "corvane";
}

}  // namespace

std::filesystem::path user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

}  // namespace corvane
