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
    session.terminal().answer("重启设备⑤", restart);
    if (!session.login(ctx.password)) {
        return session.exit_status();
    }
    Corvane& app = session.app();
    app.update_all_data();
    session.run_until([&app] { return app.state().update_button.enabled; });
    return session.exit_status();
}

int command_bm_download(const CommandContext& ctx) {
    if (!ctx.options.args.empty()) {
        ctx.err << "corvane-cli: bm-download: unknown argument " << ctx.options.args[0] << "\n";
        return 2;
    }
    CliSession session(ctx.options, ctx.out, ctx.err);
    if (!session.login(ctx.password)) {
        return session.exit_status();
    }
    Corvane& app = session.app();
    app.download_bm_data();
    session.run_until([&app] { return app.state().bm_download_button.enabled; });
    return session.exit_status();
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
    if (!session.login(ctx.password)) {
        return session.exit_status();
    }
    Corvane& app = session.app();
    app.ask_clear_remote_dirs();
    session.run_until([] { return true; });
    ctx.out << app.state().merge_dual_data_button.text << "\n";
    return session.exit_status();
}

}  // namespace corvane::cli
