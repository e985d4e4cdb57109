/*
 * Small text helpers used by the settings parser and the hotspot lock: splitting into lines, ASCII
 * lower-casing and trimming.
 */
#include "common/text_lines.h"

namespace corvane {

std::string ascii_lower(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            // Only A-Z change, so UTF-8 bytes pass through as they are.
            c = static_cast<char>(c + 32);
        }
    }
    return s;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\n' || c == '\r') {
            lines.emplace_back(text.substr(start, pos - start));
            // CR LF counts as one end: "a\r\n\nb" gives "a", "" and "b".
            pos += (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            start = pos;
        } else {
            ++pos;
        }
    }
    // A final line end adds no empty line: "a\n" gives just "a".
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

std::string trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace corvane
