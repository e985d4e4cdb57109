/*
 * Computes the SHA-256 of a local file's leading bytes through OpenSSL's EVP interface, and pulls
 * the digest out of sha256sum output. Both give 64 lower-case hex characters, so the results can
 * be compared as plain strings.
 */
#include "exchange/file_digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane {

std::string sha256_of_prefix(const std::filesystem::path& path, uint64_t bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("无法读取 " + path.string());
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    // Reads in 1 MiB chunks. With bytes set to 0 nothing is read, and the result is the digest of
    // empty input.
    std::vector<char> buf(1 << 20);
    while (bytes > 0) {
        const auto want = static_cast<std::streamsize>(std::min<uint64_t>(bytes, buf.size()));
        in.read(buf.data(), want);
        // A short file throws instead of hashing fewer bytes: asking for 3 MiB of a 2.5 MiB file
        // makes the third read return 0.5 MiB.
        if (in.gcount() != want) {
            throw std::runtime_error("无法读取 " + path.string());
        }
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(want));
        bytes -= static_cast<uint64_t>(want);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    // Each byte becomes two digits, high nibble first: 0x3f gives "3f", and 32 bytes give 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string digest_from_sha256sum(std::string_view output) {
    // Output shorter than 64 characters, upper-case hex, or a 65th character other than a space
    // gives an empty result. Exactly 64 hex characters pass.
    const std::string_view digest = output.substr(0, 64);
    if (digest.size() != 64 ||
        digest.find_first_not_of("0123456789abcdef") != std::string_view::npos ||
        (output.size() > 64 && output[64] != ' ')) {
        return {};
    }
    return std::string(digest);
}

}  // namespace corvane
