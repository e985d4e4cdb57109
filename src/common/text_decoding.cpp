/*
 * Turns the bytes of a text file into UTF-8 by trying whole-file decodings in order: strict UTF-8,
 * then GBK, then Latin-1 when no line holds real UTF-8, and otherwise a line-by-line decoding. GBK
 * decoding first checks the byte structure cheaply and only then asks iconv, which decides which
 * pairs are assigned. Lines are cut at LF and keep it, so the per-line path can decode each line
 * on its own and append the results unchanged.
 */
#include "common/text_decoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>

#include "common/utf8.h"

namespace corvane {
namespace {

// GBK's byte structure: ASCII, or a lead byte 0x81-0xFE followed by a trail byte 0x40-0xFE
// other than 0x7F. iconv decides which of those pairs are assigned.
bool has_gbk_structure(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // 0x80 and 0xFF are not lead bytes. A lead byte in the last position, or a trail byte
        // below 0x40, at 0x7F or at 0xFF, breaks the structure.
        if (*p == 0x80 || *p == 0xff || end - p < 2 || p[1] < 0x40 || p[1] == 0x7f ||
            p[1] == 0xff) {
            return false;
        }
        p += 2;
    }
    return true;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    // Each byte becomes at most two bytes of UTF-8.
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // c >> 6 is 2 or 3 here, so 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

// The UTF-8 characters of a line as they are, and every other byte as Latin-1.
std::string utf8_with_latin1_fallback(std::string_view line) {
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        // A byte that starts no well-formed character, such as a lone 0xE9, is taken as Latin-1.
        if (const size_t len = utf8_char_length(line, i); len > 0) {
            out.append(line.substr(i, len));
            i += len;
        } else {
            out += latin1_to_utf8(line.substr(i, 1));
            ++i;
        }
    }
    return out;
}

// Calls fn with each line of bytes, its LF included. Line ends are ASCII, so a line may be
// decoded on its own.
template <typename Fn>
void for_each_line(std::string_view bytes, Fn fn) {
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        const size_t n = lf == std::string_view::npos ? bytes.size() : lf + 1;
        fn(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

bool has_utf8_beyond_ascii_line(std::string_view bytes) {
    bool found = false;
    for_each_line(bytes, [&](std::string_view line) {
        // True when some line with a byte at or above 0x80 is valid UTF-8 as a whole. Lines that
        // fail are passed over, and once one line succeeds the rest are not checked.
        if (!found && std::any_of(line.begin(), line.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            found = is_valid_utf8(line);
        }
    });
    return found;
}

}  // namespace

bool decode_gbk(std::string_view bytes, std::string* utf8) {
    if (!has_gbk_structure(bytes)) {
        return false;
    }
    iconv_t cd = ::iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // Two GBK bytes give three UTF-8 bytes and ASCII gives one, so 1.5 times the input plus some
    // slack usually fits. On E2BIG the buffer doubles and what is already written is kept.
    std::string out(bytes.size() * 3 / 2 + 16, '\0');
    // iconv takes a non-const pointer but only reads the input.
    char* in_ptr = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    bool ok = true;
    while (in_left > 0) {
        if (::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            const size_t used = out.size() - out_left;
            out.resize(out.size() * 2);
            out_ptr = out.data() + used;
            out_left = out.size() - used;
            continue;
        }
        ok = false;  // EILSEQ: unassigned pair; EINVAL: a character cut off at the end
        break;
    }
    ::iconv_close(cd);
    // On failure *utf8 is left untouched.
    if (!ok) {
        return false;
    }
    // Drops the unused tail of the buffer.
    out.resize(out.size() - out_left);
    *utf8 = std::move(out);
    return true;
}

DecodedText decode_with_fallback(std::string_view bytes) {
    // UTF-8 is tried first and Latin-1 last, because Latin-1 accepts every byte.
    if (is_valid_utf8(bytes)) {
        return {std::string(bytes), TextEncoding::Utf8};
    }
    std::string utf8;
    if (decode_gbk(bytes, &utf8)) {
        return {std::move(utf8), TextEncoding::Gbk};
    }
    // With no line of real UTF-8, every non-ASCII byte is taken as Latin-1.
    if (!has_utf8_beyond_ascii_line(bytes)) {
        return {latin1_to_utf8(bytes), TextEncoding::Latin1};
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for_each_line(bytes, [&](std::string_view line) {
        std::string decoded;
        if (is_valid_utf8(line)) {
            // Each line keeps its LF, so the output has the same lines as the input.
            out.append(line);
        } else if (decode_gbk(line, &decoded)) {
            out += decoded;
        } else {
            out += utf8_with_latin1_fallback(line);
        }
    });
    return {std::move(out), TextEncoding::Mixed};
}

}  // namespace corvane
