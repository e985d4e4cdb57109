// Whether both staging directories hold files, which decides the merge button.
#include "common/text_lines.h"
#include "shell/corvane.h"

namespace corvane {

void Corvane::check_merge_ready_state() {
    if (!has_session()) {
        return;
    }
    start_worker([self = shared_from_this()] { self->_perform_merge_ready_check(); });
}

void Corvane::_perform_merge_ready_check() {
    try {
        // Any entry counts, whatever the encoding of its name.
        const bool hb1 = !trim(execute_ssh_command_raw("ls /home/mmdvm/hb1/ 2>/dev/null")).empty();
        const bool hb2 = !trim(execute_ssh_command_raw("ls /home/mmdvm/hb2/ 2>/dev/null")).empty();
        log(std::string("staging directories: hb1 ") + (hb1 ? "has files" : "empty") + ", hb2 " +
            (hb2 ? "has files" : "empty"));
        if (hb1 && hb2) {
            post_to_ui([self = shared_from_this()] {
                self->state_.merge_dual_data_button = {"双服数据合并⑦", true, Colour::Default};
            });
            return;
        }
        std::string missing;
        if (!hb1) {
            missing = "缺少国服数据";
        }
        if (!hb2) {
            missing += missing.empty() ? "缺少BM数据" : "和缺少BM数据";
        }
        post_to_ui([self = shared_from_this(), missing] {
            self->state_.merge_dual_data_button = {"双服数据合并⑦ (" + missing + ")", false,
                                                   Colour::Default};
        });
    } catch (const std::exception& e) {
        log(std::string("merge readiness check failed: ") + e.what());
    }
}

}  // namespace corvane
