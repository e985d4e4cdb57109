/*
 * Wraps one libssh2 session and its TCP socket, shared by several threads. connect resolves and
 * opens the socket with a time-out, then runs key exchange, the host-key check and a password or
 * keyboard-interactive login in blocking mode, and finally switches the session to non-blocking.
 * After that each libssh2 call goes through call: it takes mutex_, makes one attempt, and on
 * EAGAIN drops the lock and waits on the socket for at most kPollSlice, so threads interleave
 * their work on one session. Channel opening is serialised on its own by a startup turn. exec
 * opens a channel, runs a command, feeds optional input, and collects stdout, stderr and the exit
 * status.
 */
#include "session/ssh_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "session/known_hosts.h"
#include "session/ssh_error.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Longest pause between two looks at a channel: another thread may have taken the packet
// that this one waits for off the socket, and queued it for this channel.
constexpr auto kPollSlice = 10ms;

// libssh2_init is global to the library. call_once makes the first session run it exactly once,
// however many threads build sessions.
void init_libssh2_once() {
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

// Tries each address getaddrinfo returns, in order, until one connects, and all of them share one
// deadline. Only the last attempt's error is kept. Example: a silent host with a 10000 ms time-out
// gives "连接 <host> 超时 (10 秒内无应答)".
int connect_with_timeout(const std::string& host, int port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (gai != 0) {
        throw SshError("无法解析地址 \"" + host + "\": " + ::gai_strerror(gai));
    }
    std::string error = "无法连接到 " + host;
    int result = -1;
    const auto deadline = Clock::now() + timeout;
    for (addrinfo* ai = found; ai != nullptr && result < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                ai->ai_protocol);
        if (fd < 0) {
            error = "无法连接到 " + host + ": " + std::strerror(errno);
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // A negative time left is clamped to 0, so an address tried after the deadline gets
            // one poll that returns at once.
            rc = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
            if (rc == 0) {
                ::close(fd);
                error = "连接 " + host + " 超时 (" + std::to_string(timeout.count() / 1000) +
                        " 秒内无应答)";
                continue;
            }
            int soerr = 0;
            socklen_t len = sizeof soerr;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
            // A non-blocking connect reports how it ended only through SO_ERROR. Copying that
            // value to errno lets the shared message below use strerror.
            rc = soerr == 0 ? 0 : -1;
            errno = soerr;
        }
        if (rc != 0) {
            error = "无法连接到 " + host + ":" + service + ": " + std::strerror(errno);
            ::close(fd);
            continue;
        }
        result = fd;
    }
    ::freeaddrinfo(found);
    if (result < 0) {
        throw SshError(error);
    }
    // A peer that vanishes is noticed even while a command is silent for a long time.
    int on = 1;
    ::setsockopt(result, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Probes start after 15 s idle and repeat every 5 s, and 4 unanswered probes drop the
    // connection. TCP_USER_TIMEOUT drops it when sent data stays unacknowledged for 60 s, and
    // TCP_NODELAY sends small SSH packets without delay.
    int idle = 15, interval = 5, count = 4;
    ::setsockopt(result, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(result, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(result, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    unsigned user_timeout_ms = 60'000;
    ::setsockopt(result, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    ::setsockopt(result, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return result;
}

// Answers every keyboard-interactive prompt with the password, for devices that only
// offer that method.
void kbd_callback(const char*, int, const char*, int, int num_prompts,
                  const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                  LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
    // The password comes from the session's abstract pointer, which connect sets. Each answer is
    // its own malloc'd copy, allocated for libssh2 to release.
    const auto* password = static_cast<const std::string*>(*abstract);
    for (int i = 0; i < num_prompts; ++i) {
        auto* text = static_cast<char*>(std::malloc(password->size() + 1));
        std::memcpy(text, password->c_str(), password->size() + 1);
        responses[i].text = text;
        responses[i].length = static_cast<unsigned>(password->size());
    }
}

}  // namespace

SshSession::SshSession() { init_libssh2_once(); }

// Takes the lock, so the session is never freed in the middle of another thread's call.
SshSession::~SshSession() {
    std::lock_guard lock(mutex_);
    disconnect_locked();
}

void SshSession::disconnect_locked() {
    if (session_ != nullptr) {
        // One attempt, without waiting: the peer may be gone.
        libssh2_session_disconnect(session_, "bye");
        libssh2_session_free(session_);
        session_ = nullptr;
    }
    if (sock_ >= 0) {
        ::close(sock_);
        sock_ = -1;
    }
    connected_ = false;
}

// closed_ is set before the lock is taken, so threads looping in call or exec see it at their next
// check and stop instead of retrying.
void SshSession::close() {
    closed_ = true;
    std::lock_guard lock(mutex_);
    disconnect_locked();
}

std::string SshSession::last_error() {
    std::lock_guard lock(mutex_);
    if (session_ == nullptr) {
        return "会话已关闭";
    }
    char* msg = nullptr;
    int len = 0;
    libssh2_session_last_error(session_, &msg, &len, 0);
    // An empty string when libssh2 holds no message.
    return msg != nullptr ? std::string(msg, static_cast<size_t>(len)) : std::string();
}

// Sends a keep-alive when one is due, then polls only in the directions libssh2 is blocked on. The
// poll lasts the shorter of kPollSlice and the time left, and at least 1 ms: 4 ms left gives 4 ms,
// 30 ms left gives 10 ms. With no direction blocked it sleeps 1 ms and returns, so the caller
// retries at once.
void SshSession::wait_socket(Clock::time_point deadline, const char* what) {
    int dirs = 0;
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (session_ == nullptr) {
            throw SshError("会话已关闭");
        }
        // The directions and the socket are read under the lock, but the poll runs without it, so
        // other threads can make their calls meanwhile.
        dirs = libssh2_session_block_directions(session_);
        fd = sock_;
        int next = 0;
        libssh2_keepalive_send(session_, &next);
    }
    const auto now = Clock::now();
    // The deadline is checked only here, so an operation that keeps getting EAGAIN throws "<what>
    // 超时" at its first wait after the deadline.
    if (now >= deadline) {
        throw SshError(std::string(what) + " 超时");
    }
    short events = 0;
    if ((dirs & LIBSSH2_SESSION_BLOCK_INBOUND) != 0) {
        events |= POLLIN;
    }
    if ((dirs & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0) {
        events |= POLLOUT;
    }
    const auto slice = std::min<Clock::duration>(kPollSlice, deadline - now);
    const int ms = std::max(
        1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
    if (events == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    pollfd p{fd, events, 0};
    ::poll(&p, 1, ms);
}

void SshSession::require_connected() const {
    // closed_ is checked first, so a session closed during login reports closed rather than still
    // connecting.
    if (closed_) {
        throw SshError("与设备的连接已关闭");
    }
    if (!connected_) {
        throw SshError("尚未登录到设备（正在连接）");
    }
}

// One holder at a time. Others wait on startup_free_ until the deadline and then throw a time-out.
// The returned StartupTurn gives the turn back through release.
SshSession::StartupTurn SshSession::lock_channel_startup(Clock::time_point deadline) {
    require_connected();
    std::unique_lock lock(startup_mutex_);
    if (!startup_free_.wait_until(lock, deadline, [this] { return !startup_busy_; })) {
        throw SshError("打开通道 超时");
    }
    startup_busy_ = true;
    return StartupTurn(this);
}

// A second release returns at once, because session_ is cleared after the first. The flag is reset
// under startup_mutex_, and the notify comes after that lock is released.
void SshSession::StartupTurn::release() {
    if (session_ == nullptr) {
        return;
    }
    {
        std::lock_guard lock(session_->startup_mutex_);
        session_->startup_busy_ = false;
    }
    session_->startup_free_.notify_one();
    session_ = nullptr;
}

// Retries fn while it returns EAGAIN. Any other value, error codes included, goes back to the
// caller to interpret. mutex_ is held only while fn runs, never during the wait.
int SshSession::call(const std::function<int(LIBSSH2_SESSION*)>& fn, Clock::time_point deadline,
                     const char* what) {
    for (;;) {
        require_connected();
        {
            std::lock_guard lock(mutex_);
            if (closed_ || session_ == nullptr) {
                throw SshError("与设备的连接已关闭");
            }
            const int rc = fn(session_);
            if (rc != LIBSSH2_ERROR_EAGAIN) {
                return rc;
            }
        }
        wait_socket(deadline, what);
    }
}

void SshSession::connect(const std::string& host, const std::string& user,
                         const std::string& password, const SshConnectOptions& options) {
    const int fd = connect_with_timeout(host, options.port, options.connect_timeout);
    {
        std::lock_guard lock(mutex_);
        sock_ = fd;
        // The password's address becomes the session's abstract pointer for kbd_callback. It is
        // cleared once login succeeds, so libssh2 never keeps it past connect.
        session_ =
            libssh2_session_init_ex(nullptr, nullptr, nullptr, const_cast<std::string*>(&password));
        if (session_ == nullptr) {
            throw SshError("无法创建SSH会话");
        }
    }
    // Key exchange and authentication run in blocking mode with libssh2's own time-out:
    // libssh2 1.10 fails key exchange on a non-blocking socket. Only this thread uses the
    // session until it is connected.
    std::lock_guard lock(mutex_);
    libssh2_session_set_blocking(session_, 1);
    libssh2_session_set_timeout(session_, static_cast<long>(options.handshake_timeout.count()));
    // Reads libssh2's message before disconnect_locked frees the session, and marks the session
    // closed so that no later call uses it.
    auto fail = [this](const std::string& prefix) {
        char* msg = nullptr;
        libssh2_session_last_error(session_, &msg, nullptr, 0);
        const std::string detail = msg != nullptr ? msg : "";
        closed_ = true;
        disconnect_locked();
        throw SshError(detail.empty() ? prefix : prefix + ": " + detail);
    };
    const KnownHosts known_hosts(options.known_hosts);
    const std::string recorded = known_hosts.recorded_algorithms(host);
    // Limits the host-key types offered to those already recorded, so the server cannot answer
    // with a key of another type.
    if (!recorded.empty()) {
        libssh2_session_method_pref(session_, LIBSSH2_METHOD_HOSTKEY, recorded.c_str());
    }
    if (libssh2_session_handshake(session_, fd) != 0) {
        const int err = libssh2_session_last_errno(session_);
        // With a limited list, a key-exchange failure means the device offers none of the recorded
        // types, so it is reported as a changed key, not as a handshake error.
        if (!recorded.empty() && err == LIBSSH2_ERROR_KEX_FAILURE) {
            // The device no longer offers a key of the recorded type.
            closed_ = true;
            disconnect_locked();
            throw SshError(known_hosts.changed_key_message(host));
        }
        fail("SSH握手失败");
    }
    try {
        known_hosts.verify(session_, host);
    } catch (const SshError&) {
        closed_ = true;
        disconnect_locked();
        throw;
    }
    const char* list =
        libssh2_userauth_list(session_, user.c_str(), static_cast<unsigned>(user.size()));
    // A null list is an error only when the session is not already authenticated. A server that
    // accepted the user without a password skips the login below.
    if (list == nullptr && libssh2_userauth_authenticated(session_) == 0) {
        fail("登录失败");
    }
    const std::string methods = list != nullptr ? list : "";
    if (libssh2_userauth_authenticated(session_) == 0) {
        int rc = 0;
        // A plain substring search in the server's method list. The password method is preferred
        // whenever both are offered.
        if (methods.find("password") != std::string::npos) {
            rc = libssh2_userauth_password_ex(session_, user.c_str(),
                                              static_cast<unsigned>(user.size()), password.c_str(),
                                              static_cast<unsigned>(password.size()), nullptr);
        } else if (methods.find("keyboard-interactive") != std::string::npos) {
            rc = libssh2_userauth_keyboard_interactive_ex(
                session_, user.c_str(), static_cast<unsigned>(user.size()), kbd_callback);
        } else {
            closed_ = true;
            disconnect_locked();
            throw SshError("设备不接受密码登录 (它接受: " + methods + ")");
        }
        // Wrong credentials get a fixed message; any other nonzero code carries libssh2's text
        // through fail.
        if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED || rc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED) {
            closed_ = true;
            disconnect_locked();
            throw SshError("认证失败: 用户名或密码错误");
        }
        if (rc != 0) {
            fail("认证失败");
        }
    }
    *libssh2_session_abstract(session_) = nullptr;  // the password is not kept
    // From here on libssh2 calls return EAGAIN instead of blocking, which call and wait_socket
    // depend on.
    libssh2_session_set_blocking(session_, 0);
    // Keep-alives must not start before the key exchange has ended.
    libssh2_keepalive_config(session_, 1, 15);
    // Set last, so require_connected turns other threads away until the whole setup has finished.
    connected_ = true;
}

SshSession::ExecResult SshSession::exec(const std::string& command,
                                        const std::optional<std::string>& input,
                                        Clock::time_point deadline) {
    // Opening the channel and starting the command are bounded by kChannelStartLimit even when the
    // overall deadline is later.
    const auto start_deadline = std::min(deadline, Clock::now() + kChannelStartLimit);
    auto startup = lock_channel_startup(start_deadline);
    LIBSSH2_CHANNEL* channel = nullptr;
    const int opened = call(
        [&channel](LIBSSH2_SESSION* s) {
            channel = libssh2_channel_open_session(s);
            return channel != nullptr ? 0 : libssh2_session_last_errno(s);
        },
        start_deadline, "打开通道");
    if (opened != 0 || channel == nullptr) {
        throw SshError("无法在设备上打开通道: " + last_error());
    }
    // Frees the channel on every exit with its own 5 s bound, because the command's deadline may
    // already have passed.
    struct ChannelGuard {
        SshSession* self;
        LIBSSH2_CHANNEL* ch;
        ~ChannelGuard() {
            try {
                self->call([this](LIBSSH2_SESSION*) { return libssh2_channel_free(ch); },
                           Clock::now() + std::chrono::seconds(5), "关闭通道");
            } catch (...) {
                // The session is gone; libssh2 freed the channel with it.
            }
        }
    } guard{this, channel};

    // Only negative codes are failures, so the positive byte counts from channel writes pass
    // through.
    auto check = [this](int rc, const char* what) {
        if (rc < 0) {
            throw SshError(std::string(what) + ": " + last_error());
        }
    };
    check(call(
              [&](LIBSSH2_SESSION*) {
                  return libssh2_channel_process_startup(channel, "exec", 4, command.data(),
                                                         static_cast<unsigned>(command.size()));
              },
              start_deadline, "执行命令"),
          "无法执行命令");
    // The turn is handed back once the command has started, so other channels can open while this
    // one is still running.
    startup.release();

    if (input) {
        size_t done = 0;
        // channel_write may take only part of the input, so the loop resumes at done. send_eof
        // then lets the command see the end of its input.
        while (done < input->size()) {
            const int n = call(
                [&](LIBSSH2_SESSION*) {
                    return static_cast<int>(
                        libssh2_channel_write(channel, input->data() + done, input->size() - done));
                },
                deadline, "写入命令输入");
            check(n, "写入命令输入失败");
            done += static_cast<size_t>(n);
        }
        check(call([&](LIBSSH2_SESSION*) { return libssh2_channel_send_eof(channel); }, deadline,
                   "关闭命令输入"),
              "关闭命令输入失败");
    }

    ExecResult result;
    std::vector<char> buf(32 * 1024);
    for (;;) {
        bool progressed = false;
        bool at_end = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || session_ == nullptr) {
                throw SshError("与设备的连接已关闭");
            }
            ssize_t n_out = 0;
            ssize_t n_err = 0;
            // Both streams are drained under one hold of the lock: stdout until it has nothing
            // more, then stderr.
            while ((n_out = libssh2_channel_read(channel, buf.data(), buf.size())) > 0) {
                result.out.append(buf.data(), static_cast<size_t>(n_out));
                progressed = true;
            }
            while ((n_err = libssh2_channel_read_stderr(channel, buf.data(), buf.size())) > 0) {
                result.err.append(buf.data(), static_cast<size_t>(n_err));
                progressed = true;
            }
            if ((n_out < 0 && n_out != LIBSSH2_ERROR_EAGAIN) ||
                (n_err < 0 && n_err != LIBSSH2_ERROR_EAGAIN)) {
                char* msg = nullptr;
                libssh2_session_last_error(session_, &msg, nullptr, 0);
                throw SshError(std::string("读取命令输出失败: ") + (msg != nullptr ? msg : ""));
            }
            // Ends only when both reads returned 0 in this round and libssh2 reports EOF on the
            // channel.
            at_end = n_out == 0 && n_err == 0 && libssh2_channel_eof(channel) != 0;
        }
        if (at_end) {
            break;
        }
        // Waits only when nothing arrived, so steady output is read without pauses.
        if (!progressed) {
            wait_socket(deadline, "等待命令结束");
        }
    }
    // Closing and waiting for the close let the exit status and exit signal arrive before they are
    // read. Their return codes are not checked.
    call([&](LIBSSH2_SESSION*) { return libssh2_channel_close(channel); }, deadline, "关闭通道");
    call([&](LIBSSH2_SESSION*) { return libssh2_channel_wait_closed(channel); }, deadline,
         "关闭通道");
    {
        std::lock_guard lock(mutex_);
        result.exit_status = libssh2_channel_get_exit_status(channel);
        char* signal = nullptr;
        size_t signal_len = 0;
        libssh2_channel_get_exit_signal(channel, &signal, &signal_len, nullptr, nullptr, nullptr,
                                        nullptr);
        if (signal != nullptr) {
            // Killed by a signal: never a success.
            result.exit_status = -1;
            libssh2_free(session_, signal);
        }
    }
    return result;
}

}  // namespace corvane
