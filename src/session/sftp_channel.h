#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "session/ssh_session.h"

typedef struct _LIBSSH2_SFTP LIBSSH2_SFTP;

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

    // Downloads the whole remote file into local, replacing it. Throws SshError.
    void get(const std::string& remote, const std::filesystem::path& local);

    // Uploads local to remote (replacing it, mode 0644). Counts only when the remote file's
    // size afterwards equals the local one's. Throws SshError.
    void put(const std::filesystem::path& local, const std::string& remote);

    // Removes a remote file; a failure (a file already gone, a dead link) is ignored.
    void remove_quietly(const std::string& remote) noexcept;

    // Closes the channel; throws SshError when the session fails meanwhile.
    void close();

  private:
    struct HandleCloser;
    std::string sftp_error(const std::string& what, const std::string& path);

    std::shared_ptr<SshSession> session_;
    std::chrono::milliseconds wait_limit_;
    LIBSSH2_SFTP* sftp_ = nullptr;
};

}  // namespace corvane
