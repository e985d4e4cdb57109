#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "cli/cli_options.h"
#include "cli/terminal_port.h"
#include "shell/corvane.h"

namespace corvane::cli {

// The core running behind a terminal: the calling thread plays the UI thread.
class CliSession {
  public:
    CliSession(const CliOptions& options, std::ostream& out, std::ostream& err,
               CorvaneOptions core_options = {});

    Corvane& app() { return *app_; }
    TerminalPort& terminal() { return terminal_; }

    // Plays the UI thread until done() has held once and no worker runs; false on time-out.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::hours(2));

    // Logs in with --host, --user and the password, as the window's login button does.
    // False (after the failure box) when the login failed.
    bool login(const std::string& password);

    // Logs in, then press() does what a button of the window would, and the UI thread is
    // played until done() has held and no worker runs. Returns the exit status.
    int press_after_login(const std::string& password, const std::function<void(Corvane&)>& press,
                          const std::function<bool(const Corvane&)>& done);

    // 0, or 1 when a failure box was shown.
    int exit_status() const { return terminal_.failed() ? 1 : 0; }

  private:
    const CliOptions& options_;
    TerminalPort terminal_;
    std::shared_ptr<Corvane> app_;
};

}  // namespace corvane::cli
