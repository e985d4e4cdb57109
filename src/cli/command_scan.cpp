/*
 * Starts a device scan and prints each newly found device as the window state changes. It then
 * prints the final scan status after waiting at most one minute, with exit status 0 either way.
 */
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"

namespace corvane::cli {

int command_scan(const CommandContext& ctx) {
    if (!ctx.options.args.empty()) {
        ctx.err << "corvane-cli: scan: unknown argument " << ctx.options.args[0] << "\n";
        return 2;
    }
    CliSession session(ctx.options, ctx.out, ctx.err);
    size_t printed = 0;
    session.terminal().on_change([&] {
        const auto& devices = session.app().state().devices;
        // printed remembers how many devices were already written, so each state change prints
        // only the entries past it.
        for (; printed < devices.size(); ++printed) {
            ctx.out << devices[printed] << std::endl;
        }
    });
    session.app().start_scan();
    session.run_until([&] { return !session.app().scan_running; }, std::chrono::minutes(1));
    ctx.out << session.app().state().scan_status.text << std::endl;
    return 0;
}

}  // namespace corvane::cli
