#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::cli {

// Runs corvane-cli with the arguments after the program name; returns the exit status:
// 0 when no failure box was shown, 1 when one was, 2 for a usage error. err_is_terminal:
// standard error is a terminal, where --progress draws one updating line.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool err_is_terminal = false);

}  // namespace corvane::cli
