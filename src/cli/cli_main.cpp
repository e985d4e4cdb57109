#include "cli/cli_main.h"

#include <ostream>

#include "cli/cli_options.h"
#include "shell/corvane.h"

namespace corvane::cli {
namespace {

constexpr const char* kUsage =
    "usage: corvane-cli [--host IP] [--user NAME] [--progress] COMMAND [ARGS]\n"
    "\n"
    "Keeps the contact databases and host lists of an MMDVM hotspot up to date,\n"
    "with the same operations and texts as the Corvane window.\n"
    "\n"
    "Options:\n"
    "  --host IP      the hotspot's address\n"
    "  --user NAME    the login user (default pi-star)\n"
    "  --progress     print every change of the progress line to standard error\n"
    "  --help         this text; COMMAND --help describes one command\n"
    "  --version      the program's version\n"
    "\n"
    "The password is never an argument: it is taken from the environment variable\n"
    "CORVANE_PASSWORD, else from default_password in corvane_config.ini of the\n"
    "working directory, else asked on the terminal without echo.\n"
    "\n"
    "Every message box is printed to standard output as \"[title] text\". Exit status:\n"
    "0 without a failure box, 1 with one, 2 for a usage error.\n";

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CliOptions options;
    try {
        options = parse_cli_options(args);
    } catch (const UsageError& e) {
        err << "corvane-cli: " << e.message << "\n" << kUsage;
        return 2;
    }
    if (options.version) {
        out << "corvane-cli " << Corvane::VERSION << "\n";
        return 0;
    }
    if (options.help || options.command.empty()) {
        (options.help ? out : err) << kUsage;
        return options.help ? 0 : 2;
    }
    err << "corvane-cli: unknown command " << options.command << "\n" << kUsage;
    return 2;
}

}  // namespace corvane::cli
