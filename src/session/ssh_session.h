#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;
typedef struct _LIBSSH2_CHANNEL LIBSSH2_CHANNEL;

namespace corvane {

using Clock = std::chrono::steady_clock;

struct SshConnectOptions {
    std::filesystem::path known_hosts;
    int port = 22;
    std::chrono::milliseconds connect_timeout{10'000};
    // Key exchange and authentication, once the connection stands.
    std::chrono::milliseconds handshake_timeout{30'000};
};

// One SSH session to a hotspot. Any number of threads may run commands (and, later,
// transfers) on it at once: every call into libssh2 holds the session lock for that one
// call only, the socket is non-blocking, and waiting happens outside the lock, so a long
// command never makes another wait for it. Every wait has a deadline.
class SshSession {
  public:
    struct ExecResult {
        int exit_status = -1;
        std::string out;
        std::string err;
    };

    SshSession();
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // Connects to host, checks its key against the store and logs in with the password.
    // Throws SshError with a readable text.
    void connect(const std::string& host, const std::string& user, const std::string& password,
                 const SshConnectOptions& options);

    // Runs command on a fresh channel. When input is given it is written to the command's
    // standard input, which is then closed. Output is collected while the command runs.
    ExecResult exec(const std::string& command, const std::optional<std::string>& input,
                    Clock::time_point deadline);

    // Ends the session; commands still running fail with an error.
    void close();

    bool connected() const { return connected_; }

    // Runs one libssh2 call under the session lock, waiting outside it for as long as the
    // call answers LIBSSH2_ERROR_EAGAIN. Returns the call's final result.
    int call(const std::function<int(LIBSSH2_SESSION*)>& fn, Clock::time_point deadline,
             const char* what);

    // The last error libssh2 recorded, as text (call under no lock).
    std::string last_error();

    // Held while a channel is opened and started. libssh2 1.10 fails a channel's wait for
    // its open confirmation or request reply when it reads the reply meant for another
    // channel that is being opened or started at the same time, so only one channel at a
    // time waits for those replies. Data transfer on open channels goes on meanwhile.
    // Taking it never waits past deadline; throws SshError then.
    class StartupTurn {
      public:
        explicit StartupTurn(SshSession* session) : session_(session) {}
        StartupTurn(StartupTurn&& other) noexcept
            : session_(std::exchange(other.session_, nullptr)) {}
        StartupTurn(const StartupTurn&) = delete;
        StartupTurn& operator=(const StartupTurn&) = delete;
        StartupTurn& operator=(StartupTurn&&) = delete;
        ~StartupTurn() { release(); }
        void release();

      private:
        SshSession* session_;
    };
    StartupTurn lock_channel_startup(Clock::time_point deadline);

    // The longest a channel may take to open and start, so that one stuck start holds up
    // the others only for this long.
    static constexpr std::chrono::seconds kChannelStartLimit{30};

  private:
    void wait_socket(Clock::time_point deadline, const char* what);
    void disconnect_locked();
    // Throws at once while the session is not (or no longer) logged in: a login holds the
    // session for its whole key exchange, and nothing may wait for that.
    void require_connected() const;

    std::mutex mutex_;
    std::mutex startup_mutex_;
    std::condition_variable startup_free_;
    bool startup_busy_ = false;  // guarded by startup_mutex_
    LIBSSH2_SESSION* session_ = nullptr;
    int sock_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closed_{false};
};

}  // namespace corvane
