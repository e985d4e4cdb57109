// Installing a local file over a host list or a contact database: the up-to-date check, then
// the protected replacement with an upload that continues a staged copy of the same file.
#include <chrono>

#include "common/mask_urls.h"
#include "exchange/file_digest.h"
#include "exchange/transfer_plan.h"
#include "session/sftp_channel.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// Converts a file-clock time into seconds since the Unix epoch as a double, so it can be compared
// with the whole seconds that stat's %Y prints on the hotspot.
double seconds_since_epoch(std::filesystem::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

}  // namespace

bool Corvane::perform_import_hosts(bool is_dmr_hosts, const std::string& custom_file_path) {
    // The flag picks which of the two host lists is the target; the ProtectedFile is copied here
    // so the callbacks below can use it.
    const ProtectedFile file = *protected_file(is_dmr_hosts ? "DMR_Hosts.txt" : "APRSHosts.txt");
    return import_file(
        custom_file_path, file, kHostListImport,
        [&] {
            // import_file calls this handler directly, so the reference captures are only used
            // while it runs. The UI task gets its own copy of the text, and it re-enables the
            // import button because no import follows.
            post_to_ui([self = shared_from_this(),
                        text = "找不到" + file.name + "文件:\n" + custom_file_path] {
                self->show_message(MessageKind::Error, "错误", text);
                self->state_.import_hosts_button.enabled = true;
            });
        },
        [&](const std::string& error) {
            // The failure reaches the user through import_hosts_failed on the UI thread, which
            // masks URLs in the error text.
            post_to_ui([self = shared_from_this(), error, is_dmr_hosts] {
                self->import_hosts_failed(error, is_dmr_hosts);
            });
        });
}

bool Corvane::perform_specific_file_import(const std::string& local_file_path,
                                           const std::string& target_file_name,
                                           const std::string& target_file_path) {
    const auto file = protected_file(target_file_name);
    // Only a name that maps to a protected file whose target is exactly the given remote path may
    // be replaced. Any other pair throws before anything is posted or uploaded.
    if (!file || file->target != target_file_path) {
        throw SshError("不是受保护的数据文件: " + target_file_path);
    }
    return import_file(
        local_file_path, *file, kDataFileImport,
        [&] {
            // Unlike the host-list import, neither callback here touches a button.
            post_to_ui([self = shared_from_this(), text = "找不到文件:\n" + local_file_path] {
                self->show_message(MessageKind::Error, "错误", text);
            });
        },
        [&](const std::string& error) {
            post_to_ui([self = shared_from_this(), text = "导入文件失败:\n" + error] {
                self->show_message(MessageKind::Error, "失败", text);
            });
        });
}

void Corvane::import_hosts_failed(const std::string& error_msg, bool is_dmr_hosts) {
    show_message(MessageKind::Error, "失败",
                 std::string("导入") + (is_dmr_hosts ? "DMR_Hosts.txt" : "APRSHosts.txt") +
                     "文件失败:\n" + mask_urls(error_msg));
}

bool Corvane::import_file(const std::string& local, const ProtectedFile& file,
                          const ReplaceVariant& variant, const std::function<void()>& missing,
                          const std::function<void(const std::string&)>& failed) {
    // Progress always reaches the UI as a posted task; this worker never sets the value itself.
    auto post_progress = [this](double value) {
        post_to_ui([self = shared_from_this(), value] { self->update_progress(value); });
    };
    post_to_ui([self = shared_from_this(), name = file.name] { self->current_file = name; });
    std::error_code ec;
    // The error_code form makes an unreadable path count as missing instead of throwing.
    if (!std::filesystem::exists(local, ec)) {
        missing();
        return false;
    }
    post_progress(10);
    // A target that already matches the local file in size and modification time is left alone.
    // The user gets a notice, progress jumps to 100, and the call still returns true.
    if (target_up_to_date(local, file.target)) {
        post_to_ui([self = shared_from_this(), name = file.name] {
            self->show_message(MessageKind::Information, "提示",
                               name + "文件版本已经是最新的，无需更新。");
        });
        post_progress(100);
        return true;
    }
    try {
        // replace_protected_file drives the replacement in numbered steps and calls the staging
        // callback to get the new copy onto the hotspot. stage_import itself moves progress from
        // 60 to 80.
        replace_protected_file(
            file.target, variant, [&] { stage_import(local, file); },
            [&](int step) {
                // Progress to post after each step, indexed by step number; -1 marks a step that
                // posts nothing. For example, step 2 posts 30 and step 7 posts 90, and
                // stage_import fills the 60 to 80 range in between.
                static constexpr double kAfterStep[] = {20, -1, 30, 40, -1, 50, -1, 90, 95, 100};
                if (kAfterStep[step] >= 0) {
                    post_progress(kAfterStep[step]);
                }
            });
    } catch (const std::exception& e) {
        // Any exception from staging or from the replacement ends here. It is logged with both
        // paths and passed to the caller's failure handler.
        log("import of " + local + " onto " + file.target + " failed: " + e.what());
        failed(e.what());
        return false;
    }
    // current_file is cleared on this path only, after a replacement has finished.
    post_to_ui([self = shared_from_this()] { self->current_file.clear(); });
    return true;
}

// Any failure of the local stat or of the remote command is logged and counts as not up to date,
// so the import goes ahead instead of being skipped.
bool Corvane::target_up_to_date(const std::string& local, const std::string& target) {
    try {
        const double mtime = seconds_since_epoch(std::filesystem::last_write_time(local));
        const uint64_t size = std::filesystem::file_size(local);
        return is_up_to_date(
            mtime, size, execute_ssh_command("stat -c '%Y %s' " + target + " 2>/dev/null", false));
    } catch (const std::exception& e) {
        log("up-to-date check of " + target + " failed: " + std::string(e.what()));
        return false;
    }
}

void Corvane::stage_import(const std::string& local, const ProtectedFile& file) {
    auto post_progress = [this](double value) {
        post_to_ui([self = shared_from_this(), value] { self->update_progress(value); });
    };
    auto set_resuming = [this](bool on, const std::string& name) {
        post_to_ui([self = shared_from_this(), on, name] {
            self->is_resuming = on;
            self->resume_file = name;
        });
    };
    // One SFTP channel serves the size query and then either the append or the whole upload. It is
    // closed at the end of a run that did not throw.
    SftpChannel sftp(ssh(), options_.command_timeout);
    post_progress(60);
    // Whatever began the staged copy, a note of the domestic update no longer describes it.
    forget_staged_origin(file);
    uint64_t staged = 0;
    bool known = true;
    try {
        // A staged copy that does not exist gives an empty optional and so size 0. Only an
        // exception leaves the size unknown.
        staged = sftp.size(file.staged()).value_or(0);
    } catch (const std::exception& e) {
        log("size of " + file.staged() + " unknown: " + e.what());
        known = false;
    }
    const uint64_t local_size = std::filesystem::file_size(local);
    bool appended = false;
    // Resuming is tried only when the staged size is known and smaller than the local file.
    // Example: a staged 30000 bytes of a 100000-byte file is checked by digest, and on a match
    // only the last 70000 bytes are sent. A staged copy of 100000 bytes or more skips this block
    // and is replaced whole below.
    if (known && staged < local_size) {
        // A staged copy whose digest differs from that of the local file's first `staged` bytes is
        // discarded. The upload then restarts from byte 0 through the same append path.
        if (staged > 0 && !staged_copy_begins(local, file, staged)) {
            log(file.staged() + " is not a beginning of " + local + "; uploading it whole");
            discard_staged_copy(file);
            staged = 0;
        }
        set_resuming(true, file.name);
        log("sending " + local + " from byte " + std::to_string(staged));
        try {
            upload_with_resume(sftp, local, file.staged(), staged, local_size);
            appended = true;
        } catch (const std::exception& e) {
            log("appending to " + file.staged() + " failed: " + e.what() + "; uploading it whole");
            set_resuming(false, "");
        }
    }
    if (!appended) {
        // The staged copy is removed first when its size was unknown or it already holds bytes. An
        // empty or absent one is simply written by put.
        if (!known || staged > 0) {
            // An elevated download leaves a copy the login user may not overwrite.
            discard_staged_copy(file);
        }
        sftp.put(local, file.staged());
    }
    post_progress(70);
    sftp.close();
    post_progress(80);
}

// The staged copy counts as a resume point only when the sha256sum output parses to a non-empty
// digest equal to the digest of the same number of leading local bytes. A failing command counts
// as no match.
bool Corvane::staged_copy_begins(const std::string& local, const ProtectedFile& file,
                                 uint64_t staged_size) {
    try {
        const std::string remote =
            digest_from_sha256sum(execute_ssh_command("sha256sum " + file.staged(), true));
        return !remote.empty() && remote == sha256_of_prefix(local, staged_size);
    } catch (const CommandError& e) {
        log(std::string("digest of the staged copy failed: ") + e.what());
        return false;
    }
}

void Corvane::upload_with_resume(SftpChannel& sftp, const std::string& local_path,
                                 const std::string& remote_path, uint64_t already_uploaded,
                                 uint64_t local_size) {
    // stage_import calls this only with already_uploaded below local_size, so remaining is at
    // least 1.
    const uint64_t remaining = local_size - already_uploaded;
    const uint64_t total_blocks = append_total_blocks(local_size, already_uploaded);
    uint64_t posted = 0;
    // The callback gets the bytes acknowledged so far and posts one update for each newly
    // completed block, so a jump over several blocks still posts every value in between. Example:
    // remaining 70000 gives 3 blocks. Acked 40000 posts 63.33; acked 70000 then posts 66.67 and
    // 70.
    sftp.append(local_path, already_uploaded, remote_path, [&](uint64_t acked) {
        for (const uint64_t done = blocks_done(acked, remaining); posted < done;) {
            const double value = append_block_progress(++posted, total_blocks);
            post_to_ui([self = shared_from_this(), value] { self->update_progress(value); });
        }
    });
    // Resume state is cleared here only after append returns. When append throws, stage_import
    // clears it instead.
    post_to_ui([self = shared_from_this()] {
        self->is_resuming = false;
        self->resume_file.clear();
    });
}

}  // namespace corvane
