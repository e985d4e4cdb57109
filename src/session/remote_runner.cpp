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
                                Clock::time_point deadline, bool decode) {
    const std::shared_ptr<SshSession> session = ssh();
    if (!session) {
        throw SshError("未连接到设备");
    }
    log("remote: " + shown_command);
    const auto result = session->exec(command, input, deadline);
    if (decode && (!is_valid_utf8(result.out) || !is_valid_utf8(result.err))) {
        throw SshError("命令输出不是有效的UTF-8文本: " + shown_command);
    }
    if (check_output && result.exit_status != 0) {
        throw CommandError("命令执行失败: " + shown_command + "\n错误信息: " + result.err);
    }
    return result.out + result.err;
}

std::string Corvane::execute_ssh_command(const std::string& command, bool check_output) {
    return run_remote(command, command, std::nullopt, check_output,
                      Clock::now() + options_.command_timeout);
}

std::string Corvane::execute_ssh_command_raw(const std::string& command) {
    return run_remote(command, command, std::nullopt, false,
                      Clock::now() + options_.command_timeout, false);
}

std::string Corvane::run_with_sudo(const std::string& command, bool check_output,
                                   Clock::time_point deadline) {
    // The password travels only on the command's standard input. The input is closed after
    // it, so a password that sudo refuses ends the command instead of leaving sudo waiting.
    return run_remote("sudo -S " + command, command, current_password() + "\n", check_output,
                      deadline);
}

std::string Corvane::execute_ssh_command_with_sudo(const std::string& command, bool check_output) {
    return run_with_sudo(command, check_output, Clock::now() + options_.command_timeout);
}

void Corvane::remount_root_writable() {
    execute_ssh_command_with_sudo("mount -o remount,rw /", false);
}

void Corvane::try_ui_commands_with_sudo(const std::vector<std::string>& commands) {
    // The window waits for these, so all of them together get one short bound.
    const auto deadline = Clock::now() + options_.ui_command_timeout;
    for (const std::string& command : commands) {
        try {
            run_with_sudo(command, false, deadline);
        } catch (const std::exception& e) {
            log(command + " failed: " + e.what());
            return;
        }
    }
}

}  // namespace corvane
