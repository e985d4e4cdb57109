#pragma once

#include <string>
#include <string_view>

namespace corvane {

enum class TextEncoding { Utf8, Gbk, Latin1, Mixed };

struct DecodedText {
    std::string utf8;
    TextEncoding encoding;
};

// Decodes a whole file: strict UTF-8 if every byte of it is, else GBK if every byte of it is.
// A file that is neither but holds lines of real UTF-8 (with characters beyond ASCII) is UTF-8
// with a few stray lines: those lines alone are decoded as GBK, else byte by byte as Latin-1
// where they are not UTF-8, so that one bad byte does not garble every name (Mixed). Any other file
// is Latin-1 (which cannot fail). A byte-order mark is an ordinary character. The single byte 0x80
// is not GBK (it is not a lead byte of any GBK character), so a copy holding it outside a two-byte
// character falls back.
DecodedText decode_with_fallback(std::string_view bytes);

// GBK to UTF-8; false when bytes is not wholly valid GBK.
bool decode_gbk(std::string_view bytes, std::string* utf8);

}  // namespace corvane
