/*
 * merge-files merges two local files through merge_files and writes the result without any login.
 * merge logs in and presses the window's merge button, with the clear-directory question answered
 * from its flags.
 */
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "merge/merge_engine.h"

namespace corvane::cli {

int command_merge_files(const CommandContext& ctx) {
    std::vector<std::string> files;
    std::string name;
    std::string out;
    const auto& args = ctx.options.args;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--name" || args[i] == "--out") && i + 1 < args.size()) {
            (args[i] == "--name" ? name : out) = args[i + 1];
            ++i;
        } else if (!args[i].starts_with("--")) {
            files.push_back(args[i]);
        } else {
            ctx.err << "corvane-cli: merge-files: unknown argument " << args[i] << "\n";
            return 2;
        }
    }
    if (files.size() != 2 || name.empty() || out.empty()) {
        ctx.err << "usage: corvane-cli merge-files FOREIGN DOMESTIC --name NAME --out FILE\n";
        return 2;
    }
    try {
        // The result is renamed over out only when whole, so a failed merge or write leaves any
        // earlier out untouched.
        write_file_atomically(out, merge_files(files[0], files[1], name).view());
    } catch (const std::exception& e) {
        // The failure is printed on out in the same "[title] text" form as a failure box, with
        // exit status 1.
        ctx.out << "[合并失败] 合并文件 " << name << " 时出错:\n" << e.what() << std::endl;
        return 1;
    }
    return 0;
}

int command_merge(const CommandContext& ctx) {
    bool clear = false;
    std::string out_dir;
    const auto& args = ctx.options.args;
    for (size_t i = 0; i < args.size(); ++i) {
        // The last of --clear and --no-clear wins; with neither, the answer is no.
        if (args[i] == "--clear" || args[i] == "--no-clear") {
            clear = args[i] == "--clear";
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            out_dir = args[++i];
        } else {
            ctx.err << "corvane-cli: merge: unknown argument " << args[i] << "\n";
            return 2;
        }
    }
    CorvaneOptions options;
    if (!out_dir.empty()) {
        // The directory is made absolute against the working directory at the time of parsing.
        options.merge_out_dir = std::filesystem::absolute(out_dir);
    }
    CliSession session(ctx.options, ctx.out, ctx.err, options);
    session.terminal().answer("清空目录确认", clear);
    return session.press_after_login(
        ctx.password, [](Corvane& app) { app.merge_dual_data(); },
        [](const Corvane& app) { return app.state().merge_dual_data_button.enabled; });
}

}  // namespace corvane::cli
