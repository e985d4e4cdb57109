#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Cuts text into lines at CR LF, LF and a CR not followed by LF. The line ends are
// dropped; a last line without an end still counts; an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

// The text with A-Z turned into a-z and every other byte kept.
std::string ascii_lower(std::string_view text);

// The text without blanks (space, tab, CR, LF, VT, FF) at either end.
std::string trim(std::string_view text);

}  // namespace corvane
