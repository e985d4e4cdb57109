#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// The SHA-256 of the first `bytes` bytes of a local file, in lower-case hex. Throws
// std::runtime_error when the file cannot be read that far.
std::string sha256_of_prefix(const std::filesystem::path& path, uint64_t bytes);

// The digest that "sha256sum FILE" printed; empty when the output holds none.
std::string digest_from_sha256sum(std::string_view output);

}  // namespace corvane
