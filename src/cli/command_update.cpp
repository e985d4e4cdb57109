/*
 * Three commands that log in and press one window button each. update answers the restart question
 * from its flags, bm-download takes no arguments, and clear answers the clear-directory question
 * yes only under --yes. update and bm-download wait until their button is enabled again.
 */
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"

namespace corvane::cli {

int command_update(const CommandContext& ctx) {
    bool restart = false;
    for (const std::string& a : ctx.options.args) {
        if (a == "--restart") {
            restart = true;
        } else if (a == "--no-restart") {
            restart = false;
        } else {
            ctx.err << "corvane-cli: update: unknown argument " << a << "\n";
            return 2;
        }
    }
    CliSession session(ctx.options, ctx.out, ctx.err);
    // Without --restart, the question is answered no, as unanswered questions are.
    session.terminal().answer("重启设备⑤", restart);
    return session.press_after_login(
        ctx.password, [](Corvane& app) { app.update_all_data(); },
        [](const Corvane& app) { return app.state().update_button.enabled; });
}

int command_bm_download(const CommandContext& ctx) {
    if (!ctx.options.args.empty()) {
        ctx.err << "corvane-cli: bm-download: unknown argument " << ctx.options.args[0] << "\n";
        return 2;
    }
    CliSession session(ctx.options, ctx.out, ctx.err);
    return session.press_after_login(
        ctx.password, [](Corvane& app) { app.download_bm_data(); },
        [](const Corvane& app) { return app.state().bm_download_button.enabled; });
}

int command_clear(const CommandContext& ctx) {
    bool yes = false;
    for (const std::string& a : ctx.options.args) {
        if (a == "--yes") {
            yes = true;
        } else {
            ctx.err << "corvane-cli: clear: unknown argument " << a << "\n";
            return 2;
        }
    }
    CliSession session(ctx.options, ctx.out, ctx.err);
    session.terminal().answer("清空目录确认", yes);
    // done() holds at once, so the wait ends as soon as no worker is running.
    const int status = session.press_after_login(
        ctx.password, [](Corvane& app) { app.ask_clear_remote_dirs(); },
        [](const Corvane&) { return true; });
    // The merge button's text is printed only after a successful login; the status still reflects
    // any failure box.
    if (session.app().has_session()) {
        ctx.out << session.app().state().merge_dual_data_button.text << "\n";
    }
    return status;
}

}  // namespace corvane::cli
