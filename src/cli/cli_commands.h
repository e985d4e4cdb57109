/*
 * Declares the command table and the handler signature. Each handler receives the parsed options,
 * the password and the output and error streams in one CommandContext, and returns the exit
 * status.
 */
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace corvane::cli {

struct CommandContext {
    const CliOptions& options;
    // Empty for commands that do not need a hotspot.
    std::string password;
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    bool needs_hotspot;
    int (*run)(const CommandContext&);
};

const std::vector<Command>& commands();

int command_login(const CommandContext& ctx);
int command_update(const CommandContext& ctx);
int command_clear(const CommandContext& ctx);
int command_merge(const CommandContext& ctx);
int command_bm_download(const CommandContext& ctx);
int command_merge_files(const CommandContext& ctx);
int command_import(const CommandContext& ctx);
int command_export(const CommandContext& ctx);
int command_scan(const CommandContext& ctx);

}  // namespace corvane::cli
