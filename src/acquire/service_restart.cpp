// Restarting MMDVMHost after an update, with a ten-second wait on a UI-thread timer.
#include "shell/corvane.h"

namespace corvane {

void Corvane::ask_restart_device() {
    if (ask_yes_no("重启设备⑤",
                   "所有数据文件更新完成！\n"
                   "是否需要重启MMDVM设备以使更改生效？\n"
                   "重启过程中设备将暂时无法使用。")) {
        post_to_ui([self = shared_from_this()] { self->restart_mmdvm_device(); });
        return;
    }
    state_.update_button.enabled = true;
    show_message(MessageKind::Information, "完成",
                 "数据更新已完成，部分更改可能需要重启设备后生效");
}

void Corvane::restart_mmdvm_device() {
    set_progress_var(0);
    // The session the restart goes to is the one closed afterwards, even when a new login
    // has replaced it during the wait.
    const std::shared_ptr<SshSession> session = ssh();
    // A slow board takes a while to restart the service; the window stays responsive
    // meanwhile (the update button stays disabled) and the wait starts once it has returned.
    start_worker([self = shared_from_this(), session] {
        try {
            self->run_with_sudo("systemctl restart mmdvmhost", false,
                                Clock::now() + self->options_.restart_command_timeout);
        } catch (const std::exception& e) {
            const std::string text = e.what();
            self->post_to_ui([self, session, text] {
                self->state_.update_button.enabled = true;
                self->show_message(MessageKind::Error, "错误", "重启设备失败: " + text);
                self->close_after_restart(session);
            });
            return;
        }
        self->post_to_ui([self, session] { self->restart_wait_step(session, 0); });
    });
}

void Corvane::restart_wait_step(std::shared_ptr<SshSession> session, int step) {
    update_progress(step);
    if (step < 99) {
        post_to_ui_after(options_.restart_step, [self = shared_from_this(), session, step] {
            self->restart_wait_step(session, step + 1);
        });
        return;
    }
    state_.update_button.enabled = true;
    set_progress_var(100);
    show_message(MessageKind::Information, "成功",
                 "设备重启命令已执行完成，设备可能需要几分钟才能完全启动并恢复连接");
    close_after_restart(session);
}

void Corvane::close_after_restart(const std::shared_ptr<SshSession>& session) {
    if (session) {
        try {
            session->close();
        } catch (const std::exception& e) {
            log(std::string("closing the session: ") + e.what());
        }
    }
    if (ssh() == session) {
        set_ssh(nullptr);
        state_.login_status = {"设备已重启，连接已断开", true, Colour::Orange};
    } else {
        log("a newer login replaced the restarted session; it stays open");
    }
    changed();
}

}  // namespace corvane
