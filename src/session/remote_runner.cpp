// The plain and elevated remote command runners.
#include "common/utf8.h"
#include "session/known_hosts.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {

std::filesystem::path CorvaneOptions::KnownHostsPath() { return KnownHosts::default_path(); }

std::shared_ptr<SshSession> Corvane::ssh() const {
    std::lock_guard lock(ssh_mutex_);
    return ssh_;
}

void Corvane::set_ssh(std::shared_ptr<SshSession> session) {
    std::shared_ptr<SshSession> old;
    {
        std::lock_guard lock(ssh_mutex_);
        old = std::exchange(ssh_, std::move(session));
    }
    // The replaced session ends when its last running command lets go of it.
}

std::string Corvane::run_remote(const std::string& command, const std::string& shown_command,
                                const std::optional<std::string>& input, bool check_output,
                                std::chrono::milliseconds timeout) {
    const std::shared_ptr<SshSession> session = ssh();
    if (!session) {
        throw SshError("未连接到设备");
    }
    log("remote: " + shown_command);
    const auto result = session->exec(command, input, Clock::now() + timeout);
    if (!is_valid_utf8(result.out) || !is_valid_utf8(result.err)) {
        throw SshError("命令输出不是有效的UTF-8文本: " + shown_command);
    }
    if (check_output && result.exit_status != 0) {
        throw CommandError("命令执行失败: " + shown_command + "\n错误信息: " + result.err);
    }
    return result.out + result.err;
}

std::string Corvane::execute_ssh_command(const std::string& command, bool check_output) {
    return run_remote(command, command, std::nullopt, check_output, options_.command_timeout);
}

std::string Corvane::execute_ssh_command_with_sudo(const std::string& command, bool check_output) {
    // The password travels only on the command's standard input. The input is closed after
    // it, so a password that sudo refuses ends the command instead of leaving sudo waiting.
    return run_remote("sudo -S " + command, command, current_password() + "\n", check_output,
                      options_.command_timeout);
}

std::string Corvane::execute_ui_command_with_sudo(const std::string& command) {
    return run_remote("sudo -S " + command, command, current_password() + "\n", false,
                      options_.ui_command_timeout);
}

void Corvane::try_ui_command_with_sudo(const std::string& command) {
    try {
        execute_ui_command_with_sudo(command);
    } catch (const std::exception& e) {
        log(command + " failed: " + e.what());
    }
}

}  // namespace corvane
