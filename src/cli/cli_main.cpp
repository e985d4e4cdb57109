/*
 * Runs one corvane-cli invocation. It parses the global options, answers --version and help
 * requests, and looks the command up in the table. For commands that need a hotspot it gathers the
 * host and password, then returns the command's own exit status. Usage errors print a message and
 * the usage text to the error stream and return 2.
 */
#include "cli/cli_main.h"

#include <cstdlib>
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/password_source.h"
#include "shell/corvane.h"

namespace corvane::cli {
namespace {

// usage replaces %COMMANDS% with the command list; the text around it is fixed.
constexpr const char* kUsage =
    "usage: corvane-cli [--host IP] [--user NAME] [--progress] [--verbose] COMMAND [ARGS]\n"
    "\n"
    "Keeps the contact databases and host lists of an MMDVM hotspot up to date,\n"
    "with the same operations and texts as the Corvane window.\n"
    "\n"
    "Options:\n"
    "  --host IP      the hotspot's address\n"
    "  --user NAME    the login user (default pi-star)\n"
    "  --progress     show the progress line on standard error: one updating line with\n"
    "                 a bar on a terminal, else one line per change\n"
    "  --verbose      the diagnostic log on standard error, with times: each command sent\n"
    "                 to the hotspot, each download attempt and why it failed (never the\n"
    "                 password)\n"
    "  --help         this text; COMMAND --help describes one command\n"
    "  --version      the program's version\n"
    "\n"
    "The password is never an argument: it is taken from the environment variable\n"
    "CORVANE_PASSWORD, else from default_password in corvane_config.ini of the\n"
    "working directory, else asked on the terminal without echo.\n"
    "\n"
    "Commands:\n"
    "%COMMANDS%"
    "\n"
    "Every message box is printed to standard output as \"[title] text\". Exit status:\n"
    "0 without a failure box, 1 with one, 2 for a usage error.\n";

// The commands one a line; with full, each followed by what it does.
std::string usage(bool full = false) {
    std::string list;
    for (const Command& c : commands()) {
        list += std::string("  ") + c.synopsis + "\n";
        if (full) {
            std::string help = c.help;
            // Indents each help line by six spaces: the loop inserts at a line start, then jumps
            // past the next newline. With help "a\nb\n" it inserts at 0 and after the first
            // newline, then stops at the end, which holds only when the help text ends with a
            // newline.
            for (size_t at = 0; at < help.size(); at = help.find('\n', at) + 1) {
                help.insert(at, "      ");
            }
            list += help + "\n";
        }
    }
    std::string text = kUsage;
    // 10 is the length of "%COMMANDS%".
    text.replace(text.find("%COMMANDS%"), 10, list);
    return text;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool err_is_terminal) {
    CliOptions options;
    try {
        options = parse_cli_options(args);
    } catch (const UsageError& e) {
        err << "corvane-cli: " << e.message << "\n" << usage();
        return 2;
    }
    options.err_is_terminal = err_is_terminal;
    if (options.version) {
        out << "corvane-cli " << Corvane::VERSION << "\n";
        return 0;
    }
    if (options.command.empty()) {
        (options.help ? out : err) << usage(options.help);
        return options.help ? 0 : 2;
    }
    const Command* command = nullptr;
    // There is no break, so with duplicate names the last entry would win; the table's names are
    // distinct.
    for (const Command& c : commands()) {
        if (options.command == c.name) {
            command = &c;
        }
    }
    if (command == nullptr) {
        err << "corvane-cli: unknown command " << options.command << "\n" << usage();
        return 2;
    }
    // Command help comes from --help before the command or as its first argument, and runs
    // nothing.
    if (options.help || (!options.args.empty() && options.args[0] == "--help")) {
        out << "usage: corvane-cli [--host IP] [--user NAME] [--progress] [--verbose] "
            << command->synopsis << "\n\n"
            << command->help;
        return 0;
    }
    std::string password;
    if (command->needs_hotspot) {
        if (options.host.empty()) {
            err << "corvane-cli: " << command->name << " needs --host IP\n";
            return 2;
        }
        // Sources are tried in the order the usage text gives: the environment, then the working
        // directory's config file, then the terminal.
        const auto found =
            find_password("corvane_config.ini", std::getenv, ask_password_on_terminal);
        if (!found) {
            err << "corvane-cli: no password: set CORVANE_PASSWORD, put default_password in "
                   "corvane_config.ini, or run it on a terminal\n";
            return 2;
        }
        password = *found;
    }
    return command->run(CommandContext{options, password, out, err});
}

}  // namespace corvane::cli
