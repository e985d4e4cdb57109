#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The length of the well-formed UTF-8 character that starts at text[at] (1 for ASCII); 0 when
// the byte there does not start one.
size_t utf8_char_length(std::string_view text, size_t at);

}  // namespace corvane
