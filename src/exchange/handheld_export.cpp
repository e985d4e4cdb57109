// Button 8: the hotspot's DMRIds.dat saved to a local file for a handheld radio.
#include "exchange/handheld_export.h"

#include <cstdlib>

#include "common/mask_urls.h"
#include "exchange/import_route.h"
#include "session/sftp_channel.h"
#include "shell/corvane.h"

namespace corvane {

// For a four-digit year the name has 26 characters, well within the 64-byte buffer.
std::string handheld_file_name(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "DMRIds_%Y%m%d_%H%M%S.dat", &local);
    return name;
}

FileDialogSpec export_save_dialog(std::time_t now) {
    // Without HOME, the dialog gets an empty start folder.
    const char* home = std::getenv("HOME");
    return {"保存手台文件",
            {{"DAT文件", "*.dat"}, {"所有文件", "*.*"}},
            ".dat",
            home != nullptr ? home : "",
            handheld_file_name(now)};
}

// "/x/contacts" gives "/x/contacts.dat", while "/x/contacts.bin" is unchanged. An empty path stays
// empty, so a cancel can still be told apart, and a path ending in "/" has an empty base name and
// is left as it is.
std::string with_default_extension(const std::string& path, const std::string& extension) {
    const std::string base = import_base_name(path);
    if (path.empty() || base.empty() || base.find('.') != std::string::npos) {
        return path;
    }
    return path + extension;
}

// The button stays disabled until success, failure or a cancel in perform_export enables it again.
void Corvane::export_handheld_file() {
    if (!session_guard()) {
        return;
    }
    state_.export_button.enabled = false;
    changed();
    start_worker([self = shared_from_this()] { self->perform_export(); });
}

void Corvane::perform_export() {
    try {
        // The SFTP channel is opened on the worker before the user is asked for a path, so a
        // cancel has to close it again.
        SftpChannel sftp(ssh(), options_.command_timeout);
        const std::string path = get_save_file_path();
        if (path.empty()) {
            sftp.close();
            // A cancel enables the button again and shows no message.
            post_to_ui([self = shared_from_this()] { self->state_.export_button.enabled = true; });
            return;
        }
        // The file gets its name only once it is whole: a radio is never loaded with half a
        // contact list.
        sftp.get("/usr/local/etc/DMRIds.dat", path);
        sftp.close();
        post_to_ui([self = shared_from_this(), path] { self->export_success(path); });
    } catch (const std::exception& e) {
        log(std::string("export failed: ") + e.what());
        // The text of e.what() is copied into the lambda, because the exception is gone by the
        // time the UI runs it.
        post_to_ui([self = shared_from_this(), text = std::string(e.what())] {
            self->export_failed(text);
        });
    }
}

std::string Corvane::get_save_file_path() {
    const std::string chosen = ask_on_ui_thread([](Corvane& c) {
        // Without a save_file port the path is empty, the same as a cancel.
        return c.port_.save_file ? c.port_.save_file(export_save_dialog(std::time(nullptr)))
                                 : std::string();
    });
    return with_default_extension(chosen, ".dat");
}

void Corvane::export_success(const std::string& file_path) {
    state_.export_button.enabled = true;
    show_message(MessageKind::Information, "成功", "手台文件已成功导出到:\n" + file_path);
}

void Corvane::export_failed(const std::string& error_msg) {
    state_.export_button.enabled = true;
    // The error text goes through mask_urls before the user sees it.
    show_message(MessageKind::Error, "失败", "导出手台文件失败:\n" + mask_urls(error_msg));
}

}  // namespace corvane
