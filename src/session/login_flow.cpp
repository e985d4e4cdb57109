// Logging in, and the gating of the data buttons that follows from it.
#include <thread>

#include "common/mask_urls.h"
#include "shell/corvane.h"

namespace corvane {

void Corvane::start_worker(std::function<void()> fn) {
    ++busy_workers_;
    std::thread([self = shared_from_this(), fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            self->log(std::string("worker ended with an error: ") + e.what());
        }
        --self->busy_workers_;
        // Wakes a front end that waits for the workers to end.
        if (self->port_.post) {
            self->port_.post([] {});
        }
    }).detach();
}

bool Corvane::has_session() const { return ssh() != nullptr && connected_ip.has_value(); }

bool Corvane::session_guard() {
    if (has_session()) {
        return true;
    }
    show_message(MessageKind::Error, "错误", "请先登录设备");
    return false;
}

void Corvane::login() {
    const std::string ip = state_.ip_entry.text;
    const std::string username = state_.user_entry.text;
    const std::string password = state_.pass_entry.text;
    if (ip.empty()) {
        show_message(MessageKind::Error, "错误", "请输入或选择IP地址");
        return;
    }
    state_.login_status.text = "登录中...";
    state_.login_button = {"登录③", false, Colour::Default};
    auto session = std::make_shared<SshSession>();
    set_ssh(session);
    changed();
    start_worker([self = shared_from_this(), session, ip, username, password] {
        self->ssh_login(session, ip, username, password);
    });
}

void Corvane::ssh_login(std::shared_ptr<SshSession> session, const std::string& ip,
                        const std::string& username, const std::string& password) {
    try {
        SshConnectOptions options;
        options.known_hosts = options_.known_hosts;
        session->connect(ip, username, password, options);
        log("logged in to " + ip + " as " + username);
        post_to_ui([self = shared_from_this(), ip] { self->login_success(ip); });
    } catch (const std::exception& e) {
        const std::string text = e.what();
        log("login to " + ip + " failed: " + text);
        post_to_ui([self = shared_from_this(), text] { self->login_failed(text); });
    }
}

void Corvane::login_success(const std::string& ip) {
    state_.login_status = {"已登录到 " + ip, true, Colour::Green};
    state_.login_button = {"登录③", true, Colour::Default};
    state_.update_button = {"国服数据下载④", true, Colour::Default};
    state_.export_button.enabled = true;
    state_.import_hosts_button.enabled = true;
    state_.bm_download_button.enabled = true;
    state_.merge_dual_data_button.enabled = false;
    state_.merge_dual_data_button.text = "双服数据合并⑦ (未就绪)";
    connected_ip = ip;
    changed();
    check_merge_ready_state();
}

void Corvane::login_failed(const std::string& error_msg) {
    state_.login_status = {"登录失败", true, Colour::Red};
    state_.login_button = {"登录③", true, Colour::Default};
    state_.update_button = {"国服数据下载④", false, Colour::Default};
    state_.export_button.enabled = false;
    state_.import_hosts_button.enabled = false;
    state_.bm_download_button.enabled = false;
    state_.merge_dual_data_button.enabled = false;
    show_message(MessageKind::Error, "失败", "登录失败: " + mask_urls(error_msg));
    set_ssh(nullptr);
    changed();
}

}  // namespace corvane
