#include "common/mask_urls.h"

#include <cstdint>
#include <string_view>

namespace corvane {
namespace {

// Length of the UTF-8 sequence at text[pos] when it encodes a white-space character
// (ASCII and Unicode white space alike), otherwise 0.
size_t white_space_length(std::string_view text, size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d) || (b0 >= 0x1c && b0 <= 0x1f)) {
        return 1;
    }
    auto byte = [&](size_t i) -> unsigned {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
    };
    if (b0 == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) {
        return 2;  // U+0085, U+00A0
    }
    if (b0 == 0xe1 && byte(1) == 0x9a && byte(2) == 0x80) {
        return 3;  // U+1680
    }
    if (b0 == 0xe2 && byte(1) == 0x80) {
        const unsigned b2 = byte(2);
        if ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) {
            return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
        }
    }
    if (b0 == 0xe2 && byte(1) == 0x81 && byte(2) == 0x9f) {
        return 3;  // U+205F
    }
    if (b0 == 0xe3 && byte(1) == 0x80 && byte(2) == 0x80) {
        return 3;  // U+3000
    }
    return 0;
}

size_t scheme_length(std::string_view text, size_t pos) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("http://")) {
        return 7;
    }
    if (rest.starts_with("https://")) {
        return 8;
    }
    return 0;
}

}  // namespace

std::string mask_urls(const std::string& text) {
    const std::string_view in(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t scheme = scheme_length(in, pos);
        if (scheme == 0) {
            out.push_back(text[pos++]);
            continue;
        }
        size_t end = pos + scheme;
        while (end < in.size() && white_space_length(in, end) == 0) {
            ++end;
        }
        if (end == pos + scheme) {
            // A scheme with nothing after it is not an address.
            out.push_back(text[pos++]);
            continue;
        }
        out += "服务器";
        pos = end;
    }
    return out;
}

}  // namespace corvane
