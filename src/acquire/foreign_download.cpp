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

#include "acquire/database_check.h"
#include "acquire/http_get.h"
#include "session/sftp_channel.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// A whole number, or nothing.
std::optional<uint64_t> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoull(text);
}

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvane-bm-XXXXXX").string();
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
    std::string head(kDatabaseHeadBytes, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    return head;
}

// The closing box of a run in which some file could not be saved.
std::string incomplete_download_text(const std::vector<std::string>& saved,
                                     const std::vector<std::string>& failed) {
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

void Corvane::download_bm_data() {
    if (!session_guard()) {
        return;
    }
    try_ui_commands_with_sudo({"mount -o remount,rw /", "mkdir -p /home/mmdvm/hb2"});
    show_message(
        MessageKind::Information, "下载提醒",
        "感谢Corvane镜像组提供的镜像空间 ，主下载是国内服务器如遇空间维护会自动跳转到备用服务器。");
    state_.bm_download_button.enabled = false;
    changed();
    start_worker([self = shared_from_this()] { self->perform_bm_download(); });
}

void Corvane::perform_bm_download() {
    try {
        post_to_ui([self = shared_from_this()] { self->update_progress(0); });
        remount_root_writable();
        execute_ssh_command_with_sudo("mkdir -p /home/mmdvm/hb2/", false);
        execute_ssh_command_with_sudo("chmod 777 /home/mmdvm/hb2/", false);
        execute_ssh_command_with_sudo("rm -rf /home/mmdvm/hb2//* 2>/dev/null", false);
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
    post_to_ui([self = shared_from_this()] {
        self->current_file.clear();
        self->state_.bm_download_button.enabled = true;
    });
}

bool Corvane::download_file(const std::string& file_name, const std::vector<std::string>& url_list,
                            int index) {
    const TempDir temp;
    const auto local = temp.path() / file_name;
    post_to_ui([self = shared_from_this(), file_name] { self->current_file = file_name; });
    for (size_t url_index = 0; url_index < url_list.size(); ++url_index) {
        for (int retry_count = 0; retry_count <= max_retries; ++retry_count) {
            if (download_attempt(file_name, url_list[url_index], local, index)) {
                return true;
            }
            if (retry_count < max_retries) {
                log("pause before retry " + std::to_string(retry_count + 1) + " of " + file_name);
                std::this_thread::sleep_for(options_.retry_pause);
            }
        }
    }
    post_to_ui([self = shared_from_this(), text = diagnostic(file_name, url_list.size())] {
        self->show_message(MessageKind::Error, "下载失败", text);
    });
    return false;
}

bool Corvane::download_attempt(const std::string& file_name, const std::string& url,
                               const std::filesystem::path& local, int index) {
    std::error_code ec;
    const bool have_copy = std::filesystem::exists(local, ec);
    uint64_t downloaded = have_copy ? std::filesystem::file_size(local, ec) : 0;
    log("attempt " + url + (have_copy ? " from byte " + std::to_string(downloaded) : ""));

    std::string error;
    uint64_t total = 0;
    bool already_complete = false;
    int fd = -1;
    const double band_start = (index - 1) * 50.0;
    double last_progress = band_start;
    double last_updated_progress = 0;

    auto on_head = [&](const HttpReplyHead& head) {
        if (head.status == 416 && have_copy) {
            // Asked for the bytes after a copy that is already whole (its upload failed).
            const size_t slash = head.content_range.rfind('/');
            const auto size = slash == std::string::npos
                                  ? std::nullopt
                                  : whole_number(head.content_range.substr(slash + 1));
            if (size && *size == downloaded) {
                already_complete = true;
                total = *size;
                return false;
            }
        }
        if (head.status != 200 && head.status != 206) {
            error = "服务器返回非成功状态码: " + std::to_string(head.status);
            return false;
        }
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        if (head.status == 206) {
            flags |= O_APPEND;
        } else {
            // A 200 reply holds the whole file, also when a range was asked for: start afresh.
            flags |= O_TRUNC;
            downloaded = 0;
        }
        if (!head.content_range.empty()) {
            const size_t slash = head.content_range.rfind('/');
            const auto size = slash == std::string::npos
                                  ? std::nullopt
                                  : whole_number(head.content_range.substr(slash + 1));
            if (!size) {
                error = "无效的Content-Range: " + head.content_range;
                return false;
            }
            total = *size;
        } else if (!head.content_length.empty()) {
            const auto size = whole_number(head.content_length);
            if (!size) {
                error = "无效的Content-Length: " + head.content_length;
                return false;
            }
            total = *size + downloaded;
        } else {
            total = 0;
        }
        fd = ::open(local.c_str(), flags, 0644);
        if (fd < 0) {
            error = "无法写入 " + local.string() + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };
    auto on_chunk = [&](const char* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = "无法写入 " + local.string() + ": " + std::strerror(errno);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        downloaded += size;
        if (total > 0) {
            const double p =
                band_start + static_cast<double>(downloaded) / static_cast<double>(total) * 40.0;
            if (p > last_progress && p - last_updated_progress >= 0.01) {
                const double shown = std::min(p, 90.0);
                post_to_ui([self = shared_from_this(), shown] { self->update_progress(shown); });
                last_progress = p;
                last_updated_progress = p;
            }
        }
        return true;
    };

    try {
        HttpGetRequest request;
        request.url = url;
        request.send_range = have_copy;
        request.range_from = downloaded;
        request.timeout = options_.http_timeout;
        request.ca_bundle = servers_.ca_bundle;
        http_get(request, on_head, on_chunk);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (fd >= 0 && ::close(fd) != 0 && error.empty()) {
        error = "无法写入 " + local.string() + ": " + std::strerror(errno);
    }
    if (fd < 0 && error.empty() && !already_complete) {
        // A reply without a body: an empty copy.
        fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (!error.empty()) {
        log("attempt at " + url + " failed: " + error);
        return false;
    }
    if (total > 0 && downloaded != total) {
        log("attempt at " + url + " failed: 下载不完整: 已下载" + std::to_string(downloaded) +
            "字节，预期" + std::to_string(total) + "字节");
        return false;
    }
    if (const std::string why = why_not_a_database(read_head(local)); !why.empty()) {
        // Not the file: the next attempt starts afresh instead of continuing it.
        log("attempt at " + url + " failed: " + file_name + " 不是有效的数据文件（" + why + "）");
        std::filesystem::remove(local, ec);
        return false;
    }
    try {
        upload_to_hb2(file_name, local, index);
    } catch (const std::exception& e) {
        log("attempt at " + url + " failed: 上传文件失败: " + e.what());
        return false;
    }
    return true;
}

void Corvane::upload_to_hb2(const std::string& file_name, const std::filesystem::path& local,
                            int index) {
    remount_root_writable();
    execute_ssh_command_with_sudo("mkdir -p /home/mmdvm/hb2", false);
    execute_ssh_command_with_sudo("chown -R pi-star:pi-star /home/mmdvm/hb2", false);
    {
        SftpChannel sftp(ssh(), options_.command_timeout);
        sftp.put(local, "/home/mmdvm/hb2/" + file_name);
        sftp.close();
    }
    execute_ssh_command_with_sudo("chmod 644 /home/mmdvm/hb2/" + file_name, false);
    const double value = std::min((index - 1) * 50.0 + 50.0, 100.0);
    post_to_ui([self = shared_from_this(), value] { self->update_progress(value); });
}

}  // namespace corvane
