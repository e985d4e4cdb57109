/*
 * Logs in once and prints the login status and the merge button's text; the exit status is 1 only
 * when a failure box was shown.
 */
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"

namespace corvane::cli {

int command_login(const CommandContext& ctx) {
    CliSession session(ctx.options, ctx.out, ctx.err);
    session.login(ctx.password);
    const WindowState& s = session.app().state();
    ctx.out << s.login_status.text << "\n" << s.merge_dual_data_button.text << "\n";
    return session.exit_status();
}

}  // namespace corvane::cli
