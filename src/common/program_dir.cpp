/*
 * Reads the /proc/self/exe link to find the executable's folder; when that link cannot be read, it
 * returns the working directory instead.
 */
#include "common/program_dir.h"

#include <system_error>

namespace corvane {

std::filesystem::path program_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
}

}  // namespace corvane
