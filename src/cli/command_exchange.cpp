/*
 * Implements the import and export commands. Each parses its arguments and checks them against the
 * route the window would take for the file. It then answers the file dialog and the chooser in
 * advance on a TerminalPort and presses the matching button after login. Usage errors return 2
 * before any session is made; otherwise the session's exit status is returned.
 */
#include <unistd.h>

#include <iostream>
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "exchange/import_route.h"

namespace corvane::cli {

int command_import(const CommandContext& ctx) {
    std::string file;
    std::string as;
    const auto& args = ctx.options.args;
    for (size_t i = 0; i < args.size(); ++i) {
        // A trailing "--as" with nothing after it falls through to the unknown-argument branch.
        // Only the first plain argument is the file; a second one is reported as unknown.
        if (args[i] == "--as" && i + 1 < args.size()) {
            as = args[++i];
        } else if (!args[i].starts_with("--") && file.empty()) {
            file = args[i];
        } else {
            ctx.err << "corvane-cli: import: unknown argument " << args[i] << "\n";
            return 2;
        }
    }
    if (file.empty()) {
        ctx.err << "usage: corvane-cli import FILE [--as TARGET]\n";
        return 2;
    }
    const ImportTarget* target = nullptr;
    // target is assigned inside the condition, so it stays null when --as was not given.
    if (!as.empty() && (target = import_target_by_name(as)) == nullptr) {
        ctx.err << "corvane-cli: import: --as takes DMR_Hosts.txt, APRSHosts.txt, DMRIds.dat, "
                   "user.csv, NXDN.csv or stripped.csv\n";
        return 2;
    }
    // What the window would do with the file's name: a host list goes straight on; a chooser
    // is answered by --as, or on a terminal by a numbered menu.
    const ImportRoute route = route_import(file);
    if (route == ImportRoute::DmrHosts || route == ImportRoute::AprsHosts) {
        // A host list only accepts its own name as target: DMR_Hosts.txt with --as DMR_Hosts.txt
        // passes, while --as APRSHosts.txt is refused.
        if (target != nullptr && target->name != import_base_name(file)) {
            ctx.err << "corvane-cli: import: " << import_base_name(file) << " always goes onto "
                    << import_base_name(file) << "; rename it to choose another target\n";
            return 2;
        }
    } else if (target != nullptr && route == ImportRoute::TargetChooser && target->host_list) {
        ctx.err << "corvane-cli: import: a .dat or .csv file goes onto DMRIds.dat, user.csv, "
                   "NXDN.csv or stripped.csv\n";
        return 2;
    } else if (target == nullptr && !::isatty(STDIN_FILENO)) {
        ctx.err << "corvane-cli: import: say where " << import_base_name(file)
                << " goes with --as TARGET\n";
        return 2;
    }
    CliSession session(ctx.options, ctx.out, ctx.err);
    session.terminal().answer_open(file);
    if (target != nullptr) {
        session.terminal().answer_choice(target->key);
    } else {
        session.terminal().set_prompt_input(&std::cin);
    }
    // The answers set above are read when the core opens its file dialog and chooser during the
    // press; the run ends once the import button is enabled again.
    return session.press_after_login(
        ctx.password, [](Corvane& app) { app.import_dmr_hosts(); },
        [](const Corvane& app) { return app.state().import_hosts_button.enabled; });
}

int command_export(const CommandContext& ctx) {
    const auto& args = ctx.options.args;
    if (args.size() > 1 || (!args.empty() && args[0].starts_with("--"))) {
        ctx.err << "usage: corvane-cli export [FILE]\n";
        return 2;
    }
    CliSession session(ctx.options, ctx.out, ctx.err);
    // With no FILE, the save dialog answers with its own proposed name, relative to the working
    // directory.
    session.terminal().answer_save(args.empty() ? "" : args[0]);
    return session.press_after_login(
        ctx.password, [](Corvane& app) { app.export_handheld_file(); },
        [](const Corvane& app) { return app.state().export_button.enabled; });
}

}  // namespace corvane::cli
