#pragma once

#include <filesystem>
#include <string>

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;

namespace corvane {

// The program's own store of host keys, in OpenSSH's known_hosts format: a key seen for
// the first time is recorded and trusted; a key that differs from the recorded one is refused.
class KnownHosts {
  public:
    explicit KnownHosts(std::filesystem::path path) : path_(std::move(path)) {}

    // $XDG_CONFIG_HOME/corvane/known_hosts, or ~/.config/corvane/known_hosts.
    static std::filesystem::path default_path();

    const std::filesystem::path& path() const { return path_; }

    // The host-key algorithms to offer for host: those of the keys recorded for it, so that
    // a device cannot switch to a key of another type unnoticed. Empty for a new host.
    std::string recorded_algorithms(const std::string& host) const;

    // The text of the failure when host presents a key that differs from the recorded one.
    std::string changed_key_message(const std::string& host) const;

    // Checks the key the connected session presents for host; records it when the host is
    // new. Throws SshError when the key differs from the recorded one or cannot be checked.
    void verify(LIBSSH2_SESSION* session, const std::string& host) const;

  private:
    std::filesystem::path path_;
};

}  // namespace corvane
