// Button 6: the foreign (BM) data set, downloaded on the PC with retries and range resume,
// then uploaded into hb2.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "acquire/body_writer.h"
#include "acquire/database_check.h"
#include "acquire/http_get.h"
#include "acquire/range_reply.h"
#include "session/sftp_channel.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// Creates a uniquely named temporary directory and removes it with its contents on destruction,
// ignoring errors.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvane-bm-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer, so pattern then holds the created path.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw SshError(std::string("无法创建临时目录: ") + std::strerror(errno));
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string diagnostic(const std::string& file_name, size_t url_count) {
    return "所有镜像地址下载 " + file_name +
           " 均失败。\n"
           "\n"
           "错误诊断:\n"
           "- 尝试的镜像地址数量: " +
           std::to_string(url_count) +
           "\n"
           "- 每个地址的最大重试次数: " +
           std::to_string(Corvane::max_retries) +
           "\n"
           "\n"
           "网络诊断建议:\n"
           "1. 检查您的网络连接是否正常\n"
           "2. 确认防火墙或安全软件未阻止程序访问网络\n"
           "3. 如果使用代理，请检查代理设置是否正确\n"
           "4. 可能是服务器临时不可用，请稍后再试\n";
}

// The first bytes of a local file; empty when it cannot be read.
std::string read_head(const std::filesystem::path& path) {
    // Reads up to kDatabaseHeadBytes and shrinks the buffer to what was read. A missing or empty
    // file gives an empty head, which the check reports as empty.
    std::string head(kDatabaseHeadBytes, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    return head;
}

// The closing box of a run in which some file could not be saved.
std::string incomplete_download_text(const std::vector<std::string>& saved,
                                     const std::vector<std::string>& failed) {
    // Joins names with 、, and an empty list reads as 无.
    auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : "、") + name;
        }
        return text.empty() ? std::string("无") : text;
    };
    return "BM数据下载未完成。\n已保存到远程设备的/home/mmdvm/hb2/目录: " + join(saved) +
           "\n未能下载: " + join(failed);
}

}  // namespace

// Removing the file and clearing identity leaves the next attempt with nothing to resume or
// compare, so it starts from byte 0.
void Corvane::DownloadCopy::drop() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    identity = {};
}

void Corvane::download_bm_data() {
    if (!session_guard()) {
        return;
    }
    try_ui_commands_with_sudo({"mount -o remount,rw /", "mkdir -p /home/mmdvm/hb2"});
    show_message(
        MessageKind::Information, "下载提醒",
        "感谢Corvane镜像组提供的镜像空间 ，主下载是国内服务器如遇空间维护会自动跳转到备用服务器。");
    // The button stays disabled until perform_bm_download re-enables it at its end.
    state_.bm_download_button.enabled = false;
    changed();
    start_worker([self = shared_from_this()] { self->perform_bm_download(); });
}

// Worker body: it prepares hb2, then downloads each file in turn and gathers which were saved and
// which failed.
void Corvane::perform_bm_download() {
    try {
        post_to_ui([self = shared_from_this()] { self->update_progress(0); });
        remount_root_writable();
        execute_ssh_command_with_sudo("mkdir -p /home/mmdvm/hb2/", false);
        execute_ssh_command_with_sudo("chmod 777 /home/mmdvm/hb2/", false);
        // hb2 is emptied first, so files from an earlier run cannot mix with this one.
        execute_ssh_command_with_sudo("rm -rf /home/mmdvm/hb2//* 2>/dev/null", false);
        // The index sets each file's progress band: file 1 covers 0 to 50 and file 2 covers 50 to
        // 100.
        int index = 1;
        std::vector<std::string> saved;
        std::vector<std::string> failed;
        for (const DownloadFile& file : download_files) {
            (download_file(file.name, file.urls, index++) ? saved : failed).push_back(file.name);
        }
        post_to_ui([self = shared_from_this(), saved, failed] {
            self->update_progress(100);
            self->current_file.clear();
            if (failed.empty()) {
                self->show_message(MessageKind::Information, "成功",
                                   "BM数据下载完成！文件已保存到远程设备的/home/mmdvm/hb2/目录。");
            } else {
                self->show_message(MessageKind::Error, "失败",
                                   incomplete_download_text(saved, failed));
            }
            self->check_merge_ready_state();
        });
    } catch (const std::exception& e) {
        const std::string text = std::string("BM数据下载失败:\n") + e.what();
        log(text);
        post_to_ui([self = shared_from_this(), text] {
            self->show_message(MessageKind::Error, "失败", text);
        });
    }
    // This runs after both success and failure, so the button is always enabled again.
    post_to_ui([self = shared_from_this()] {
        self->current_file.clear();
        self->state_.bm_download_button.enabled = true;
    });
}

// One local copy serves every attempt across mirrors and retries, so a partial body from one URL
// can be continued from the next. With 2 URLs and max_retries 3 there are 8 attempts, with 3
// pauses per URL.
bool Corvane::download_file(const std::string& file_name, const std::vector<std::string>& url_list,
                            int index) {
    const TempDir temp;
    DownloadCopy copy{temp.path() / file_name, {}};
    post_to_ui([self = shared_from_this(), file_name] { self->current_file = file_name; });
    // Each failure overwrites this, so only an upload failure in the very last attempt adds the
    // upload note.
    std::string upload_error;  // when the last failed attempt failed in its upload
    for (size_t url_index = 0; url_index < url_list.size(); ++url_index) {
        for (int retry_count = 0; retry_count <= max_retries; ++retry_count) {
            const AttemptResult result =
                download_attempt(file_name, url_list[url_index], copy, index);
            if (result.saved) {
                return true;
            }
            upload_error = result.upload_error;
            // There is no pause after a URL's last retry; the next URL starts at once.
            if (retry_count < max_retries) {
                log("pause before retry " + std::to_string(retry_count + 1) + " of " + file_name);
                std::this_thread::sleep_for(options_.retry_pause);
            }
        }
    }
    std::string text = diagnostic(file_name, url_list.size());
    if (!upload_error.empty()) {
        // The network advice above does not fit a failed upload: say what failed.
        text += "上传文件失败: " + upload_error + "\n";
    }
    post_to_ui([self = shared_from_this(), text] {
        self->show_message(MessageKind::Error, "下载失败", text);
    });
    return false;
}

// Fetches, checks the head, then uploads. Only an upload failure returns error text, and only
// success sets saved.
Corvane::AttemptResult Corvane::download_attempt(const std::string& file_name,
                                                 const std::string& url, DownloadCopy& copy,
                                                 int index) {
    const std::string error = fetch_copy(url, copy, index);
    if (!error.empty()) {
        log("attempt at " + url + " failed: " + error);
        return {};
    }
    if (const std::string why = why_not_a_database(read_head(copy.path)); !why.empty()) {
        // Not the file: the next attempt starts afresh instead of continuing it.
        log("attempt at " + url + " failed: " + file_name + " 不是有效的数据文件（" + why + "）");
        // Dropping the copy makes the next attempt start afresh instead of continuing a wrong
        // file.
        copy.drop();
        return {};
    }
    try {
        upload_to_hb2(file_name, copy.path, index);
    } catch (const std::exception& e) {
        log("attempt at " + url + " failed: 上传文件失败: " + e.what());
        // The local copy is kept after a failed upload.
        return {false, e.what()};
    }
    return {true, {}};
}

// Downloads into copy.path, resuming from the held bytes when a copy exists. Empty text means the
// copy is complete.
std::string Corvane::fetch_copy(const std::string& url, DownloadCopy& copy, int index) {
    // At most twice: once more from the start when the server now holds another file than
    // the one the local copy began as.
    for (int round = 0;; ++round) {
        std::error_code ec;
        const bool have_copy = std::filesystem::exists(copy.path, ec);
        const uint64_t held = have_copy ? std::filesystem::file_size(copy.path, ec) : 0;
        log("attempt " + url + (have_copy ? " from byte " + std::to_string(held) : ""));
        // A new writer each round reopens the file according to that round's decision.
        BodyWriter writer(copy.path, index, options_.max_download_bytes, [this](double value) {
            post_to_ui([self = shared_from_this(), value] { self->update_progress(value); });
        });
        ReplyDecision decision;
        std::string error;
        // judge_reply sets the action from the head, the held size and the stored identity. A
        // false return from start stops the transfer.
        auto on_head = [&](const HttpReplyHead& head) {
            decision = judge_reply(url, head, have_copy, held, copy.identity);
            return writer.start(decision, held, &error);
        };
        auto on_chunk = [&](const char* data, size_t size) {
            return writer.write(data, size, &error);
        };
        // An exception from http_get becomes the error only if a callback has not already set a
        // more specific one.
        try {
            HttpGetRequest request;
            request.url = url;
            request.send_range = have_copy;
            request.range_from = held;
            request.timeout = options_.http_timeout;
            request.ca_bundle = servers_.ca_bundle;
            http_get(request, on_head, on_chunk);
        } catch (const std::exception& e) {
            if (error.empty()) {
                error = e.what();
            }
        }
        // finish always runs, but its close error is used only when nothing failed before it.
        if (const std::string closed = writer.finish(); error.empty()) {
            error = closed;
        }
        using Action = ReplyDecision::Action;
        // On the first round, a server file that differs from the copy drops the copy and retries
        // from byte 0. A second mismatch is returned as an error below.
        if (decision.action == Action::StartAfresh && round == 0) {
            log("the local copy of " + url +
                " began as another version of the file; starting afresh");
            copy.drop();
            continue;
        }
        // The identity is stored only when the writer actually opened the copy.
        if (decision.action == Action::Fresh || decision.action == Action::Append) {
            copy.identity = decision.identity;
        }
        // A body of unknown size that passed the limit leaves a file that is not the beginning of
        // anything, so it is dropped.
        if (writer.over_limit()) {
            // A body without end: what it left is not a beginning of anything.
            copy.drop();
        }
        if (!error.empty()) {
            return error;
        }
        if (decision.action == Action::StartAfresh) {
            return "服务器上的文件与已下载的部分不是同一版本";
        }
        const uint64_t downloaded = writer.size();
        // Example: expecting 30,000,004 bytes and holding 29,000,000 is reported as incomplete,
        // and the copy stays for a later resume.
        if (decision.total > 0 && downloaded != decision.total) {
            return "下载不完整: 已下载" + std::to_string(downloaded) + "字节，预期" +
                   std::to_string(decision.total) + "字节";
        }
        return {};
    }
}

// Uploads under a hidden part name and renames it into hb2, then advances progress to the end of
// this file's band.
void Corvane::upload_to_hb2(const std::string& file_name, const std::filesystem::path& local,
                            int index) {
    remount_root_writable();
    execute_ssh_command_with_sudo("mkdir -p /home/mmdvm/hb2", false);
    execute_ssh_command_with_sudo("chown -R pi-star:pi-star /home/mmdvm/hb2", false);
    // Uploaded under a name that "ls" does not list and renamed when whole, so that a cut link
    // never leaves half a file where the merge looks.
    const std::string part = "/home/mmdvm/hb2/." + file_name + ".corvane-part";
    {
        SftpChannel sftp(ssh(), options_.command_timeout);
        try {
            sftp.put(local, part);
        } catch (const std::exception&) {
            // A failed upload removes the partial remote file before rethrowing, so no part file
            // is left behind.
            sftp.remove_quietly(part);
            throw;
        }
        sftp.close();
    }
    // mv -f replaces any existing file of that name in a single rename.
    execute_ssh_command_with_sudo("mv -f " + part + " /home/mmdvm/hb2/" + file_name, true);
    execute_ssh_command_with_sudo("chmod 644 /home/mmdvm/hb2/" + file_name, false);
    // Index 1 gives 50 and index 2 gives 100; the min keeps any higher index at 100.
    const double value = std::min((index - 1) * 50.0 + 50.0, 100.0);
    post_to_ui([self = shared_from_this(), value] { self->update_progress(value); });
}

}  // namespace corvane
