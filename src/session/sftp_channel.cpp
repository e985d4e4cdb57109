/*
 * Moves files over an SFTP subsystem opened on a shared SshSession. Each libssh2 call is wrapped
 * in session_->call, which repeats it while libssh2 reports EAGAIN and waits on the socket up to a
 * deadline, so other threads can use the same session between attempts. Downloads stream into an
 * AtomicFile that is committed only after the last read. Uploads pread the local file from a
 * chosen offset, write through a handle that HandleCloser closes, and finish with a stat that
 * compares the remote size with the bytes expected. Failures become SshError texts built from the
 * SFTP status when the server gave one, otherwise from the session's last error.
 */
#include "session/sftp_channel.h"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/atomic_file.h"
#include "session/ssh_error.h"

namespace corvane {
namespace {

// Big enough that libssh2 keeps more requests in flight than OpenSSH's sftp does (64 of 32 KiB).
constexpr size_t kTransferBuffer = 4 << 20;

// Only the codes most likely in a transfer get their own text. A missing file and a missing path
// read the same, and every other code falls back to the generic text.
const char* status_text(unsigned long status) {
    switch (status) {
        case LIBSSH2_FX_NO_SUCH_FILE:
        case LIBSSH2_FX_NO_SUCH_PATH:
            return "No such file";
        case LIBSSH2_FX_PERMISSION_DENIED:
            return "Permission denied";
        case LIBSSH2_FX_FAILURE:
            return "Failure";
        case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
            return "No space left on device";
        default:
            return "SFTP error";
    }
}

}  // namespace

// Closes a remote file when the transfer that opened it ends, whatever the outcome.
struct SftpChannel::HandleCloser {
    SftpChannel* self;
    LIBSSH2_SFTP_HANDLE* handle;
    // Runs on every exit from the holder's scope, throws included, with a fresh deadline of
    // wait_limit_. A failure to close is swallowed because a destructor must not throw.
    ~HandleCloser() {
        try {
            self->session_->call(
                [this](LIBSSH2_SESSION*) { return libssh2_sftp_close_handle(handle); },
                Clock::now() + self->wait_limit_, "关闭远程文件");
        } catch (const std::exception&) {
            // The session is gone, and the handle with it.
        }
    }
};

SftpChannel::SftpChannel(std::shared_ptr<SshSession> session, std::chrono::milliseconds wait_limit)
    : session_(std::move(session)), wait_limit_(wait_limit) {
    if (!session_) {
        throw SshError("未连接到设备");
    }
    // Opening is bounded by the shorter of wait_limit_ and kChannelStartLimit. It holds the
    // session's channel-startup turn, so it cannot overlap another channel's opening on the same
    // session.
    const auto deadline = Clock::now() + std::min<std::chrono::milliseconds>(
                                             wait_limit_, SshSession::kChannelStartLimit);
    const auto startup = session_->lock_channel_startup(deadline);
    session_->call(
        [this](LIBSSH2_SESSION* s) {
            sftp_ = libssh2_sftp_init(s);
            // A null result maps to the session's last errno, so EAGAIN makes call retry, and any
            // other error ends the loop with sftp_ still null.
            return sftp_ != nullptr ? 0 : libssh2_session_last_errno(s);
        },
        deadline, "打开SFTP通道");
    if (sftp_ == nullptr) {
        throw SshError("无法打开SFTP通道: " + session_->last_error());
    }
}

SftpChannel::~SftpChannel() {
    try {
        close();
    } catch (const std::exception&) {
        // The session is gone, and the channel with it.
    }
}

void SftpChannel::close() {
    if (sftp_ == nullptr) {
        return;
    }
    // sftp_ is cleared before the shutdown, so a second close and the destructor both return at
    // once even when this shutdown throws.
    LIBSSH2_SFTP* sftp = sftp_;
    sftp_ = nullptr;
    const int rc = session_->call([sftp](LIBSSH2_SESSION*) { return libssh2_sftp_shutdown(sftp); },
                                  Clock::now() + wait_limit_, "关闭SFTP通道");
    if (rc != 0) {
        throw SshError("关闭SFTP通道失败: " + session_->last_error());
    }
}

// Does nothing once the channel is closed. The unlink's return code is not looked at, so a missing
// file and a refused removal end the same way.
void SftpChannel::remove_quietly(const std::string& remote) noexcept {
    if (sftp_ == nullptr) {
        return;
    }
    try {
        session_->call(
            [&](LIBSSH2_SESSION*) {
                return libssh2_sftp_unlink_ex(sftp_, remote.c_str(),
                                              static_cast<unsigned>(remote.size()));
            },
            Clock::now() + wait_limit_, "删除远程文件");
    } catch (const std::exception&) {
        // The session is gone; nothing more can be done from here.
    }
}

// The SFTP status is asked for first; the session's text is used only when that status is 0.
// Example: a missing remote file gives "<what> <path>: No such file".
std::string SftpChannel::sftp_error(const std::string& what, const std::string& path) {
    unsigned long status = 0;
    session_->call(
        [&](LIBSSH2_SESSION*) {
            status = libssh2_sftp_last_error(sftp_);
            return 0;
        },
        Clock::now() + wait_limit_, what.c_str());
    if (status != 0) {
        return what + " " + path + ": " + status_text(status);
    }
    return what + " " + path + ": " + session_->last_error();
}

void SftpChannel::get(const std::string& remote, const std::filesystem::path& local) {
    require_open();
    // A lambda, so each call gets a new deadline counted from that moment: wait_limit_ bounds
    // every single wait, not the whole download.
    const auto deadline = [this] { return Clock::now() + wait_limit_; };
    LIBSSH2_SFTP_HANDLE* handle = nullptr;
    session_->call(
        [&](LIBSSH2_SESSION* s) {
            handle =
                libssh2_sftp_open_ex(sftp_, remote.c_str(), static_cast<unsigned>(remote.size()),
                                     LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
            return handle != nullptr ? 0 : libssh2_session_last_errno(s);
        },
        deadline(), "打开远程文件");
    if (handle == nullptr) {
        throw SshError(sftp_error("无法打开远程文件", remote));
    }
    const HandleCloser guard{this, handle};
    try {
        AtomicFile file(local);
        // A large buffer lets libssh2 keep many read requests in flight.
        std::vector<char> buf(kTransferBuffer);
        for (;;) {
            ssize_t n = 0;
            session_->call(
                [&](LIBSSH2_SESSION*) {
                    n = libssh2_sftp_read(handle, buf.data(), buf.size());
                    // Only EAGAIN is handed back for a retry. Any other negative n is reported to
                    // call as 0, so the check below turns it into an SshError that carries the
                    // SFTP status.
                    return n == LIBSSH2_ERROR_EAGAIN ? LIBSSH2_ERROR_EAGAIN : 0;
                },
                deadline(), "读取远程文件");
            if (n < 0) {
                throw SshError(sftp_error("读取远程文件失败", remote));
            }
            // A read of 0 means end of file, and only then does commit put the file under the
            // local name.
            if (n == 0) {
                break;
            }
            file.write(std::string_view(buf.data(), static_cast<size_t>(n)));
        }
        file.commit();
    } catch (const std::system_error& e) {
        // Only local-file errors (std::system_error) are rewrapped. An SshError from the remote
        // side passes through unchanged.
        throw SshError("无法写入 " + local.string() + ": " + e.code().message());
    }
}

namespace {

// Reads local as a file descriptor, closed at the end.
struct LocalFile {
    // Copying is deleted, so the descriptor is owned by one object and closed exactly once.
    explicit LocalFile(const std::filesystem::path& path)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) {
            throw SshError("无法读取 " + path.string() + ": " + std::strerror(errno));
        }
    }
    ~LocalFile() { ::close(fd); }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    int fd;
};

}  // namespace

uint64_t SftpChannel::send(int fd, uint64_t from, LIBSSH2_SFTP_HANDLE* handle,
                           const std::string& local, const std::string& remote,
                           const std::function<void(uint64_t)>& on_acked) {
    const auto deadline = [this] { return Clock::now() + wait_limit_; };
    uint64_t sent = 0;
    // A large buffer lets libssh2 keep many write requests in flight; each call returns the
    // bytes acknowledged so far, in order.
    std::vector<char> buf(kTransferBuffer);
    for (;;) {
        // pread at from + sent leaves the descriptor's own offset untouched. Example: with from
        // 1000, after one full 4194304-byte block the next read starts at offset 4195304.
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(from + sent));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw SshError("无法读取 " + local + ": " + std::strerror(errno));
        }
        if (n == 0) {
            return sent;
        }
        size_t done = 0;
        // libssh2_sftp_write may take less than it is offered, so the rest of the block is offered
        // again, starting at done.
        while (done < static_cast<size_t>(n)) {
            ssize_t w = 0;
            session_->call(
                [&](LIBSSH2_SESSION*) {
                    w = libssh2_sftp_write(handle, buf.data() + done,
                                           static_cast<size_t>(n) - done);
                    return w == LIBSSH2_ERROR_EAGAIN ? LIBSSH2_ERROR_EAGAIN : 0;
                },
                deadline(), "写入远程文件");
            if (w < 0) {
                throw SshError(sftp_error("写入远程文件失败", remote));
            }
            done += static_cast<size_t>(w);
            sent += static_cast<uint64_t>(w);
            // The count passed counts only the bytes of this upload; it does not include the
            // `from` bytes already on the remote.
            if (on_acked && w > 0) {
                on_acked(sent);
            }
        }
    }
}

void SftpChannel::check_remote_size(const std::string& remote, uint64_t expected) {
    const auto got = size(remote);
    // Nothing from size means the file does not exist, and here that means the file just written
    // has vanished.
    if (!got) {
        throw SshError(sftp_error("无法检查远程文件", remote));
    }
    if (*got != expected) {
        throw SshError("远程文件大小不符: " + remote + " 有 " + std::to_string(*got) +
                       " 字节，应为 " + std::to_string(expected) + " 字节");
    }
}

std::optional<uint64_t> SftpChannel::size(const std::string& remote) {
    require_open();
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    const int rc = session_->call(
        [&](LIBSSH2_SESSION*) {
            return libssh2_sftp_stat_ex(sftp_, remote.c_str(), static_cast<unsigned>(remote.size()),
                                        LIBSSH2_SFTP_STAT, &attrs);
        },
        Clock::now() + wait_limit_, "检查远程文件");
    // A protocol error is checked against the SFTP status, and only a missing file or path becomes
    // nothing. Any other failure, or a stat reply that carries no size, throws.
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
        unsigned long status = 0;
        session_->call(
            [&](LIBSSH2_SESSION*) {
                status = libssh2_sftp_last_error(sftp_);
                return 0;
            },
            Clock::now() + wait_limit_, "检查远程文件");
        if (status == LIBSSH2_FX_NO_SUCH_FILE || status == LIBSSH2_FX_NO_SUCH_PATH) {
            return std::nullopt;
        }
    }
    if (rc != 0 || (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) == 0) {
        throw SshError(sftp_error("无法检查远程文件", remote));
    }
    return attrs.filesize;
}

// New files get permission bits 0644: owner read and write, group and others read.
LIBSSH2_SFTP_HANDLE* SftpChannel::open_for_writing(const std::string& remote, unsigned long flags) {
    LIBSSH2_SFTP_HANDLE* handle = nullptr;
    session_->call(
        [&](LIBSSH2_SESSION* s) {
            handle = libssh2_sftp_open_ex(sftp_, remote.c_str(),
                                          static_cast<unsigned>(remote.size()), flags,
                                          LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR |
                                              LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH,
                                          LIBSSH2_SFTP_OPENFILE);
            return handle != nullptr ? 0 : libssh2_session_last_errno(s);
        },
        Clock::now() + wait_limit_, "打开远程文件");
    if (handle == nullptr) {
        throw SshError(sftp_error("无法写入远程文件", remote));
    }
    return handle;
}

void SftpChannel::put(const std::filesystem::path& local, const std::string& remote) {
    // put starts at local offset 0 and truncates the remote first. append keeps the remote's bytes
    // and starts reading local at from.
    upload(local, 0, remote, LIBSSH2_FXF_TRUNC, {});
}

void SftpChannel::append(const std::filesystem::path& local, uint64_t from,
                         const std::string& remote,
                         const std::function<void(uint64_t acked)>& on_acked) {
    upload(local, from, remote, LIBSSH2_FXF_APPEND, on_acked);
}

void SftpChannel::upload(const std::filesystem::path& local, uint64_t from,
                         const std::string& remote, unsigned long mode,
                         const std::function<void(uint64_t)>& on_acked) {
    require_open();
    const LocalFile file(local);
    uint64_t sent = 0;
    {
        // The handle is closed at the end of this block, before the size check, so the stat sees
        // the file only after every write has ended.
        const HandleCloser guard{
            this, open_for_writing(remote, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | mode)};
        // The offsets sent match the bytes already there, whether or not the server honours
        // the append flag.
        session_->call(
            [&](LIBSSH2_SESSION*) {
                libssh2_sftp_seek64(guard.handle, from);
                return 0;
            },
            Clock::now() + wait_limit_, "打开远程文件");
        sent = send(file.fd, from, guard.handle, local.string(), remote, on_acked);
    }
    // The size expected is from + sent. Example: from 1000 with 500 bytes sent means the remote
    // must hold exactly 1500 bytes, or the upload fails.
    check_remote_size(remote, from + sent);
}

// get, size and upload all start here, so a closed channel fails with its own message instead of
// passing a null sftp_ to libssh2.
void SftpChannel::require_open() const {
    if (sftp_ == nullptr) {
        throw SshError("SFTP通道已关闭");
    }
}

}  // namespace corvane
