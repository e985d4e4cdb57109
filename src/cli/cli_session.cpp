#include "cli/cli_session.h"

namespace corvane::cli {

CliSession::CliSession(const CliOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), terminal_(out, err) {
    terminal_.set_progress_enabled(options.progress);
    app_ = Corvane::create(terminal_.port(), CorvaneOptions{});
}

bool CliSession::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return terminal_.queue().run_until([&] { return app_->busy_workers() == 0 && done(); },
                                       timeout);
}

bool CliSession::login(const std::string& password) {
    app_->set_ip_text(options_.host);
    app_->set_user_text(options_.user);
    app_->set_password_text(password);
    app_->login();
    if (!run_until([this] { return app_->state().login_button.enabled; })) {
        return false;
    }
    return app_->has_session();
}

}  // namespace corvane::cli
