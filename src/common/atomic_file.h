#pragma once

#include <filesystem>
#include <string_view>

namespace corvane {

// Writes data to path so that a crash or a full disk never leaves a truncated file under the
// real name: the space is reserved (a full disk fails here), a temporary file beside it is
// written and then renamed over it. Throws
// std::system_error (a file-system error) on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view data);

}  // namespace corvane
