// The startup notice and the settings file it reads and writes.
#include <algorithm>
#include <stdexcept>

#include "common/text_lines.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

constexpr const char* kSection = "Settings";

}  // namespace

// Reloads settings_ from disk on each call, so a later on_confirm saves what the file holds now.
// The notice stays hidden only when skip_warning equals "true" in any ASCII case ("TRUE" skips it,
// "1" does not), and default_password is read even then.
void Corvane::show_warning() {
    settings_ = SettingsFile::read(options_.settings_path);
    if (settings_.damaged()) {
        log("settings file " + options_.settings_path.string() +
            " is damaged and will not be rewritten: " + settings_.problem());
    }
    default_password_ = settings_.get(kSection, "default_password");
    const auto skip = settings_.get(kSection, "skip_warning");
    if (skip && ascii_lower(*skip) == "true") {
        return;
    }
    state_.notice = {true, false};
}

void Corvane::set_notice_ticked(bool ticked) { state_.notice.skip_ticked = ticked; }

// A second confirm, or one with no notice up, does nothing. The notice is hidden and redrawn
// before any saving, so it is already gone when a failure box appears.
void Corvane::on_confirm() {
    if (!state_.notice.visible) {
        return;
    }
    state_.notice.visible = false;
    changed();
    if (!state_.notice.skip_ticked) {
        return;
    }
    if (settings_.damaged()) {
        // Rewriting a file we could not fully understand would lose what it holds.
        show_message(MessageKind::Information, "提示",
                     "设置文件 " + options_.settings_path.string() +
                         " 格式有误，未保存“下次不再提醒”。\n" + settings_.problem());
        return;
    }
    // Works on a copy, so settings_ takes the new value only after the write succeeds and still
    // matches the file after a failed write.
    SettingsFile updated = settings_;
    updated.set(kSection, "skip_warning", "true");
    try {
        updated.write(options_.settings_path);
        settings_ = std::move(updated);
    } catch (const std::exception& e) {
        log(e.what());
        show_message(MessageKind::Information, "提示",
                     std::string("未能保存“下次不再提醒”:\n") + e.what());
    }
}

// Closing the window this way discards the tick without saving it.
void Corvane::on_window_close() {
    state_.notice.visible = false;
    if (port_.close_main_window) {
        port_.close_main_window();
    }
}

}  // namespace corvane
