#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// The command line: corvane-cli [--host IP] [--user NAME] [--progress] [--verbose] COMMAND [ARGS]
struct CliOptions {
    std::string host;
    std::string user = "pi-star";
    bool progress = false;
    bool verbose = false;
    bool err_is_terminal = false;  // not an option: what standard error is
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> args;  // everything after the command, as given
};

// Parses the global options; throws UsageError for a malformed line.
CliOptions parse_cli_options(const std::vector<std::string>& argv);

struct UsageError {
    std::string message;
};

}  // namespace corvane::cli
