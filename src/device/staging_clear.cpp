// Emptying both staging directories after a merge, when the user agrees.
#include "shell/corvane.h"

namespace corvane {

// Without a session this returns at once. Otherwise the question is asked on the calling thread,
// and only a yes starts a worker for the remote deletion.
void Corvane::ask_clear_remote_dirs() {
    if (!has_session()) {
        return;
    }
    const bool yes = ask_yes_no("清空目录确认",
                                "双服数据合并已完成！\n"
                                "\n"
                                "是否要清空远程设备上的\n"
                                "/home/mmdvm/hb1/ 和 /home/mmdvm/hb2/ 目录？\n"
                                "\n"
                                "注意：此操作将删除这些目录中的所有文件，但不会删除目录本身。");
    if (!yes) {
        return;
    }
    // The worker keeps its own shared pointer, so the object outlives this call.
    start_worker([self = shared_from_this()] { self->_perform_clear_remote_dirs(); });
}

void Corvane::_perform_clear_remote_dirs() {
    try {
        // Root is made writable before anything is deleted.
        remount_root_writable();
        for (const char* dir : {"/home/mmdvm/hb1/", "/home/mmdvm/hb2/"}) {
            // The shell glob does not match names starting with a dot, and its errors are
            // discarded, so an empty or missing directory does not stop the loop.
            execute_ssh_command_with_sudo(std::string("rm -rf ") + dir + "/* 2>/dev/null", false);
            log(std::string("emptied ") + dir);
        }
        // The merge-ready state is checked again only after both directories were emptied; a
        // failure shows the error instead.
        post_to_ui([self = shared_from_this()] { self->check_merge_ready_state(); });
    } catch (const std::exception& e) {
        const std::string text = e.what();
        log("clearing the staging directories failed: " + text);
        post_to_ui([self = shared_from_this(), text] {
            self->show_message(MessageKind::Error, "错误", "清空远程目录失败:\n" + text);
        });
    }
}

}  // namespace corvane
