#include "cli/cli_commands.h"

namespace corvane::cli {

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"login", "login",
         "Logs in to the hotspot at --host, checks the staging directories, and prints the\n"
         "login status and the merge button's text, as the window shows them.\n",
         true, command_login},
    };
    return all;
}

}  // namespace corvane::cli
