#pragma once

#include <string>

namespace corvane {

// A number written with exactly two decimals, rounded to nearest ("10.00", "66.67"),
// independent of the process locale.
std::string two_decimals(double value);

// The text of the progress line under the bar for a progress value.
std::string progress_label_text(const std::string& current_file, bool is_resuming,
                                const std::string& resume_file, double value);

}  // namespace corvane
