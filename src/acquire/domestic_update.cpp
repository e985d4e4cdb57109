// The domestic update: the hotspot fetches the four databases itself, and each is installed
// by the protected replacement.
#include "acquire/database_check.h"
#include "acquire/published_file.h"
#include "common/mask_urls.h"
#include "common/text_lines.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {

// Runs on the UI thread: it prepares hb1, disables the button, resets progress, and hands the work
// to a worker. shared_from_this keeps the object alive while the worker runs.
void Corvane::update_all_data() {
    if (!session_guard()) {
        return;
    }
    try_ui_commands_with_sudo({"mount -o remount,rw /", "mkdir -p /home/mmdvm/hb1"});
    state_.update_button = {"国服数据下载④", false, Colour::Default};
    state_.progress_var = 0;
    changed();
    start_worker([self = shared_from_this()] { self->perform_all_updates(); });
}

// Runs on the worker. It continues or restarts the staged copy on the hotspot with wget, then
// refuses a result that does not look like a database.
void Corvane::stage_download(const DataFile& file) {
    const ProtectedFile staged = *protected_file(file.name);
    const std::string listing =
        execute_ssh_command("ls -la " + staged.staged() + " 2>/dev/null", false);
    bool resume = false;
    // A non-empty ls listing means a staged copy is already there.
    if (!trim(listing).empty()) {
        // Continue only a copy that a download of this address began, of the very file the
        // server still publishes there: anything else would splice two files together.
        const auto began = published_file_from_wget_log(staged_origin(staged));
        std::optional<PublishedFile> now;
        // If the spider query fails, now stays empty, which forces a fresh start.
        try {
            now = published_file_from_wget_log(
                execute_ssh_command("wget --spider -S --no-hsts " + file.url, false));
        } catch (const std::exception& e) {
            log("asking the server about " + file.url + " failed: " + e.what());
        }
        // Resuming needs both records, the same URL, and the same published file; missing any one
        // gives a fresh download.
        resume = began && now && began->url == file.url && is_same_published_file(*began, *now);
        if (!resume) {
            log("staged copy " + staged.staged() + " is not a beginning of the file now at " +
                file.url + "; starting afresh");
            discard_staged_copy(staged);
        }
    }
    // The address is recorded as the copy's origin before downloading, so an interrupted run can
    // be judged next time.
    if (!resume) {
        note_published_file(staged, file.url);
    }
    std::string command;
    if (resume) {
        log("continuing the staged copy " + staged.staged());
        // This flag is set through post_to_ui because the code runs on a worker thread and the UI
        // state belongs to the UI thread.
        post_to_ui([self = shared_from_this(), name = file.name] {
            self->is_resuming = true;
            self->resume_file = name;
        });
        command = "wget -c -O " + staged.staged() + " " + file.url;
    } else {
        command = "wget -O " + staged.staged() + " " + file.url;
    }
    execute_ssh_command_with_sudo(command, true);
    // The resume indicators are cleared once wget returns.
    post_to_ui([self = shared_from_this()] {
        self->is_resuming = false;
        self->resume_file.clear();
    });
    // wget counts any 200 reply as success: a portal's or maintenance page, or an empty
    // body, must never replace a live database.
    const std::string head = bytes_from_od_listing(execute_ssh_command(
        "od -An -tx1 -v -N " + std::to_string(kDatabaseHeadBytes) + " " + staged.staged(), true));
    if (const std::string why = why_not_a_database(head); !why.empty()) {
        // The bad copy is discarded, so the next run starts afresh instead of continuing it.
        discard_staged_copy(staged);
        throw SshError(file.name + " 不是有效的数据文件（" + why + "），未安装。");
    }
}

// Worker body. URLs are checked first, then hb1 is cleared, then each file goes through the
// protected replacement with progress across its own slice.
void Corvane::perform_all_updates() {
    try {
        post_to_ui([self = shared_from_this()] { self->update_progress(0); });
        // A bad server address ends the run before anything on the hotspot is touched.
        for (const DataFile& file : files_to_update) {
            if (!is_shell_safe_http_url(file.url)) {
                throw SshError("国服数据服务器地址无效: " + file.url);
            }
        }
        remount_root_writable();
        // hb1 is cleared only after every URL has passed the check.
        execute_ssh_command_with_sudo("rm -rf /home/mmdvm/hb1/* 2>/dev/null", false);
        const double n = static_cast<double>(files_to_update.size());
        for (size_t i = 0; i < files_to_update.size(); ++i) {
            const DataFile& file = files_to_update[i];
            // Each file owns an equal slice: with four files, file index 1 spans 25 to 50.
            const double start = static_cast<double>(i) / n * 100.0;
            const double end = static_cast<double>(i + 1) / n * 100.0;
            // Maps 0 to 100 within the slice; for example, point(30) for 25 to 50 is 25 + 30 * 25
            // / 100 = 32.5.
            auto point = [start, end](double p) { return start + p * (end - start) / 100.0; };
            auto post_progress = [this](double value) {
                post_to_ui([self = shared_from_this(), value] { self->update_progress(value); });
            };
            post_to_ui(
                [self = shared_from_this(), name = file.name] { self->current_file = name; });
            try {
                replace_protected_file(
                    file.target, kDomesticUpdate, [&] { stage_download(file); },
                    [&](int step) {
                        // kPoints is indexed by step 0 to 8, and -1 posts nothing. Step 9 posts
                        // the slice's end, so a finished file always lands on its boundary.
                        static constexpr double kPoints[] = {5, 10, 15, 30, -1, 50, 70, 80, 85};
                        if (step == 9) {
                            post_progress(end);
                        } else if (kPoints[step] >= 0) {
                            post_progress(point(kPoints[step]));
                        }
                    });
                // The recorded origin is forgotten only after a successful replacement, so a
                // failed one can still be resumed.
                forget_staged_origin(*protected_file(file.name));
            } catch (const std::exception& e) {
                // Only a failure of stripped.csv is tolerated. Any other failure ends the whole
                // run through the outer catch.
                if (file.name != "stripped.csv") {
                    throw;
                }
                log(std::string("stripped.csv skipped: ") + e.what());
                post_progress(end);
            }
        }
        post_to_ui([self = shared_from_this()] {
            self->current_file.clear();
            self->check_merge_ready_state();
            self->ask_restart_device();
        });
    } catch (const std::exception& e) {
        const std::string text = e.what();
        log("domestic update failed: " + text);
        // update_failed touches UI state, so it is posted rather than called from the worker.
        post_to_ui([self = shared_from_this(), text] { self->update_failed(text); });
    }
}

void Corvane::update_failed(const std::string& error) {
    state_.update_button = {"国服数据下载④", true, Colour::Default};
    // The error text passes through mask_urls before it is shown.
    show_message(MessageKind::Error, "失败", "数据更新失败: " + mask_urls(error));
}

}  // namespace corvane
