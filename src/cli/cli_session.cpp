/*
 * Runs the core behind a terminal for one command. The constructor connects a TerminalPort to the
 * core. login() fills in the login fields and presses login. press_after_login() chains login, one
 * button press and a wait. Each wait drains the terminal's queue on the calling thread, so posted
 * work runs only inside run_until.
 */
#include "cli/cli_session.h"

namespace corvane::cli {

CliSession::CliSession(const CliOptions& options, std::ostream& out, std::ostream& err,
                       CorvaneOptions core_options)
    : options_(options), terminal_(out, err) {
    terminal_.set_progress(options.progress, options.err_is_terminal);
    if (options.verbose) {
        // With --verbose, core log notes go through log_line, which takes the err lock and may be
        // called from worker threads.
        core_options.log_sink = [this](const std::string& note) { terminal_.log_line(note); };
    }
    app_ = Corvane::create(terminal_.port(), std::move(core_options));
}

bool CliSession::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // done() is looked at after every call, so that a state it waits for counts even when
    // workers that are still running change it again.
    bool seen = false;
    return terminal_.queue().run_until(
        [&] {
            seen = seen || done();
            return seen && app_->busy_workers() == 0;
        },
        timeout);
}

bool CliSession::login(const std::string& password) {
    app_->set_ip_text(options_.host);
    app_->set_user_text(options_.user);
    app_->set_password_text(password);
    app_->login();
    // Login has finished when the login button is enabled again; has_session then tells success
    // from failure.
    if (!run_until([this] { return app_->state().login_button.enabled; })) {
        return false;
    }
    return app_->has_session();
}

int CliSession::press_after_login(const std::string& password,
                                  const std::function<void(Corvane&)>& press,
                                  const std::function<bool(const Corvane&)>& done) {
    if (!login(password)) {
        return exit_status();
    }
    press(*app_);
    run_until([this, &done] { return done(*app_); });
    terminal_.end_progress_line();
    return exit_status();
}

}  // namespace corvane::cli
