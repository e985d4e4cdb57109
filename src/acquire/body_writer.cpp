/*
 * Streams the body of one HTTP reply into a local file and reports progress within the file's
 * band. A caller constructs it, calls start once the reply head has been judged, calls write for
 * each chunk, then finish; the destructor also closes the file. Progress is only reported when the
 * total size is known; when it is unknown, the size limit guards the disk instead.
 */
#include "acquire/body_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {

// band_start_ is (index - 1) * 50, for example 50 for index 2. last_progress_ starts there, so the
// first report must rise above the band start.
BodyWriter::BodyWriter(std::filesystem::path path, int index, uint64_t limit,
                       std::function<void(double)> progress)
    : path_(std::move(path)),
      band_start_((index - 1) * 50.0),
      limit_(limit),
      progress_(std::move(progress)),
      last_progress_(band_start_) {}

// If the caller never called finish, this closes the file here; any close error is dropped.
BodyWriter::~BodyWriter() { finish(); }

bool BodyWriter::start(const ReplyDecision& decision, uint64_t held, std::string* error) {
    using Action = ReplyDecision::Action;
    // These are set before the action check, so size() reports the held bytes even when start
    // refuses.
    total_ = decision.total;
    downloaded_ = held;
    if (decision.action == Action::Fail) {
        *error = decision.error;
        return false;
    }
    // Any other action returns false with error untouched; the caller tells the cases apart by the
    // decision.
    if (decision.action != Action::Append && decision.action != Action::Fresh) {
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (decision.action == Action::Append) {
        flags |= O_APPEND;
    } else {
        // Writing afresh truncates the file, so the held bytes no longer count.
        flags |= O_TRUNC;
        downloaded_ = 0;
    }
    fd_ = ::open(path_.c_str(), flags, 0644);
    if (fd_ < 0) {
        *error = "无法写入 " + path_.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool BodyWriter::write(const char* data, size_t size, std::string* error) {
    size_t done = 0;
    // Partial writes are continued from where they stopped. EINTR is retried; a zero return is
    // treated as a failure.
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = "无法写入 " + path_.string() + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    downloaded_ += size;
    // A body longer than its announced size, or one without end, is cut off here instead of
    // filling the disk.
    if (total_ > 0 && downloaded_ > total_) {
        *error = "下载不完整: 已下载" + std::to_string(downloaded_) + "字节，预期" +
                 std::to_string(total_) + "字节";
        return false;
    }
    // A total of 0 means the size is unknown, and then only limit_ bounds the file.
    if (total_ == 0 && downloaded_ > limit_) {
        over_limit_ = true;
        *error = "下载的内容超过" + std::to_string(limit_) + "字节，已放弃";
        return false;
    }
    if (total_ > 0) {
        // Example: index 1 with 15 of 30 MB gives 0 + 0.5 * 40 = 20. Index 2 when complete gives
        // 90.
        const double p =
            band_start_ + static_cast<double>(downloaded_) / static_cast<double>(total_) * 40.0;
        // Reports come only on a rise of at least 0.01, which keeps posts to the UI few.
        if (p > last_progress_ && p - last_updated_progress_ >= 0.01) {
            progress_(std::min(p, 90.0));
            last_progress_ = p;
            last_updated_progress_ = p;
        }
    }
    return true;
}

std::string BodyWriter::finish() {
    if (fd_ < 0) {
        return {};
    }
    const int rc = ::close(fd_);
    // fd_ is reset before the message is built, so a later finish or the destructor does not close
    // again.
    fd_ = -1;
    return rc == 0 ? std::string() : "无法写入 " + path_.string() + ": " + std::strerror(errno);
}

}  // namespace corvane
