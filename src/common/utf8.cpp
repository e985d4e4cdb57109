/*
 * Validates UTF-8 strictly. valid_utf8_run() walks the bytes with fast paths for ASCII and common
 * three-byte characters. is_valid_utf8() checks a large text as two halves on two threads, and
 * utf8_char_length() checks one character through the same walk.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>
#include <future>

namespace corvane {

static bool valid_utf8_run(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            // memcpy reads eight bytes whatever their alignment, and the mask tests the high bit
            // of each.
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 8;
        }
        if (p >= end) {
            break;
        }
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The common case of CJK text: a three-byte character outside the surrogates.
        if (c >= 0xe1 && c <= 0xef && c != 0xed && end - p >= 3 && (p[1] & 0xc0) == 0x80 &&
            (p[2] & 0xc0) == 0x80) {
            p += 3;
            continue;
        }
        size_t len = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            // The second-byte limits reject forms that the general range would accept: E0 below A0
            // is overlong, ED above 9F is a surrogate, F0 below 90 is overlong, and F4 above 8F
            // goes past U+10FFFF.
            if (c == 0xe0) {
                lo = 0xa0;
            } else if (c == 0xed) {
                hi = 0x9f;
            }
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            if (c == 0xf0) {
                lo = 0x90;
            } else if (c == 0xf4) {
                hi = 0x8f;
            }
        } else {
            // C0, C1, F5-FF and stray continuation bytes start no character.
            return false;
        }
        if (static_cast<size_t>(end - p) < len) {
            return false;
        }
        if (p[1] < lo || p[1] > hi) {
            return false;
        }
        for (size_t i = 2; i < len; ++i) {
            if (p[i] < 0x80 || p[i] > 0xbf) {
                return false;
            }
        }
        p += len;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    // Large texts are checked in two halves at once, cut where a character begins.
    constexpr size_t kSplitAbove = 4 << 20;
    if (text.size() < kSplitAbove) {
        return valid_utf8_run(text);
    }
    size_t mid = text.size() / 2;
    // mid moves forward to a lead byte, so no character is split between the two halves.
    while (mid < text.size() && (static_cast<unsigned char>(text[mid]) & 0xc0) == 0x80) {
        ++mid;
    }
    auto second =
        std::async(std::launch::async, [text, mid] { return valid_utf8_run(text.substr(mid)); });
    const bool first = valid_utf8_run(text.substr(0, mid));
    // get() is evaluated first, so the result of the second thread is always collected.
    return second.get() && first;
}

size_t utf8_char_length(std::string_view text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        return 1;
    }
    // The length comes from the lead byte, and valid_utf8_run() checks the rest. "\xC3\xA9" gives
    // 2, a lone 0xC3 at the end gives 0, and a continuation byte in the lead position gives 0.
    const size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    return at + len <= text.size() && valid_utf8_run(text.substr(at, len)) ? len : 0;
}

}  // namespace corvane
