#include "common/text_decoding.h"

#include <errno.h>
#include <iconv.h>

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
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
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
    std::string out(bytes.size() * 3 / 2 + 16, '\0');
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
    if (!ok) {
        return false;
    }
    out.resize(out.size() - out_left);
    *utf8 = std::move(out);
    return true;
}

DecodedText decode_with_fallback(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return {std::string(bytes), TextEncoding::Utf8};
    }
    std::string utf8;
    if (decode_gbk(bytes, &utf8)) {
        return {std::move(utf8), TextEncoding::Gbk};
    }
    return {latin1_to_utf8(bytes), TextEncoding::Latin1};
}

}  // namespace corvane
