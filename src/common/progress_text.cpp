/*
 * Formats progress numbers with std::to_chars, which does not depend on the locale. Builds the
 * label from the current file, or else from the file being resumed.
 */
#include "common/progress_text.h"

#include <array>
#include <charconv>

namespace corvane {

std::string two_decimals(double value) {
    std::array<char, 64> buf{};
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
    if (ec != std::errc{}) {
        // A formatting failure gives "0.00" rather than throwing.
        return "0.00";
    }
    return std::string(buf.data(), end);
}

std::string progress_label_text(const std::string& current_file, bool is_resuming,
                                const std::string& resume_file, double value) {
    const std::string number = two_decimals(value) + "%";
    // The current file takes precedence, e.g. "a.dat 12.50% 断点续传"; the resumed file's name is used
    // only when no current file is set.
    if (!current_file.empty()) {
        return current_file + " " + number + (is_resuming ? " 断点续传" : "");
    }
    if (is_resuming && !resume_file.empty()) {
        return resume_file + " " + number + " 断点续传";
    }
    return number;
}

}  // namespace corvane
