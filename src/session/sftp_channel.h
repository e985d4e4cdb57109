#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/ssh_session.h"

typedef struct _LIBSSH2_SFTP LIBSSH2_SFTP;
typedef struct _LIBSSH2_SFTP_HANDLE LIBSSH2_SFTP_HANDLE;

namespace corvane {

// One SFTP channel on a session, opened by the operation that needs it and closed when it
// ends. Other threads keep running commands and transfers on the same session meanwhile.
class SftpChannel {
  public:
    // Opens the channel; throws SshError.
    SftpChannel(std::shared_ptr<SshSession> session, std::chrono::milliseconds wait_limit);
    ~SftpChannel();
    SftpChannel(const SftpChannel&) = delete;
    SftpChannel& operator=(const SftpChannel&) = delete;

    // Downloads the whole remote file into local, replacing it only once the whole file has
    // arrived (nothing is left under the local name after a failure). Throws SshError.
    void get(const std::string& remote, const std::filesystem::path& local);

    // Uploads local to remote (replacing it, mode 0644). Counts only when the remote file's
    // size afterwards equals the local one's. Throws SshError.
    void put(const std::filesystem::path& local, const std::string& remote);

    // Sends the bytes of local from offset `from` on to the end of remote (opened for
    // appending, created if absent), many requests in flight; on_acked is called with the
    // bytes acknowledged so far as the acknowledgements arrive. Counts only when the remote
    // file then has the local file's size. Throws SshError.
    void append(const std::filesystem::path& local, uint64_t from, const std::string& remote,
                const std::function<void(uint64_t acked)>& on_acked);

    // The size of a remote file; nothing when it does not exist. Throws SshError for any
    // other failure.
    std::optional<uint64_t> size(const std::string& remote);

    // Removes a remote file; a failure (a file already gone, a dead link) is ignored.
    void remove_quietly(const std::string& remote) noexcept;

    // Closes the channel; throws SshError when the session fails meanwhile.
    void close();

  private:
    struct HandleCloser;
    std::string sftp_error(const std::string& what, const std::string& path);
    // Sends local from its offset `from` through an open remote handle; returns the bytes sent.
    uint64_t send(int fd, uint64_t from, LIBSSH2_SFTP_HANDLE* handle, const std::string& local,
                  const std::string& remote, const std::function<void(uint64_t)>& on_acked);
    void check_remote_size(const std::string& remote, uint64_t expected);
    // Sends local from offset `from` on to remote, opened for writing with mode (truncate or
    // append), and checks the remote size afterwards.
    void upload(const std::filesystem::path& local, uint64_t from, const std::string& remote,
                unsigned long mode, const std::function<void(uint64_t)>& on_acked);
    void require_open() const;
    LIBSSH2_SFTP_HANDLE* open_for_writing(const std::string& remote, unsigned long flags);

    std::shared_ptr<SshSession> session_;
    std::chrono::milliseconds wait_limit_;
    LIBSSH2_SFTP* sftp_ = nullptr;
};

}  // namespace corvane
