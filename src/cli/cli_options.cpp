/*
 * Scans the arguments left to right, reading global options until the first word not starting with
 * '-'. That word becomes the command, and everything after it is kept unparsed in args.
 */
#include "cli/cli_options.h"

namespace corvane::cli {

CliOptions parse_cli_options(const std::vector<std::string>& argv) {
    CliOptions o;
    size_t i = 0;
    // Consumes the next argument as the flag's value by advancing the shared index, so the loop's
    // own increment skips it.
    auto value = [&](const std::string& flag) -> std::string {
        if (i + 1 >= argv.size()) {
            throw UsageError{flag + " needs a value"};
        }
        return argv[++i];
    };
    for (; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "--host") {
            o.host = value(a);
        } else if (a.starts_with("--host=")) {
            // 7 is the length of "--host=", and of "--user=" below.
            o.host = a.substr(7);
        } else if (a == "--user") {
            o.user = value(a);
        } else if (a.starts_with("--user=")) {
            o.user = a.substr(7);
        } else if (a == "--progress") {
            o.progress = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a.starts_with("-")) {
            throw UsageError{"unknown option " + a};
        } else {
            o.command = a;
            o.args.assign(argv.begin() + static_cast<long>(i) + 1, argv.end());
            break;
        }
    }
    return o;
}

}  // namespace corvane::cli
