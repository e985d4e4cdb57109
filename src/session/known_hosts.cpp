/*
 * Records and checks SSH host keys in an OpenSSH-format file, trusting a key on first use. verify
 * loads the file into a libssh2 store and checks the session's key for the host on port 22. A
 * match is accepted, and a changed key is refused with a message naming the file to edit. A host
 * not yet listed gets a new line appended. recorded_algorithms reads the same file to list the key
 * types already known for a host, and a process-wide mutex serializes verify's read, check and
 * append.
 */
#include "session/known_hosts.h"

#include <fcntl.h>
#include <libssh2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "common/user_dirs.h"
#include "session/ssh_error.h"

namespace corvane {
namespace {

// Several logins may record keys at once.
std::mutex& store_mutex() {
    // A function-local static, constructed on first use.
    static std::mutex m;
    return m;
}

// Maps a session key type to libssh2's known-host key bits. Any other type gives UNKNOWN, which
// verify refuses.
int knownhost_key_type(int hostkey_type) {
    switch (hostkey_type) {
        case LIBSSH2_HOSTKEY_TYPE_RSA:
            return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
        case LIBSSH2_HOSTKEY_TYPE_DSS:
            return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
        case LIBSSH2_HOSTKEY_TYPE_ED25519:
            return LIBSSH2_KNOWNHOST_KEY_ED25519;
        default:
            return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// Frees the libssh2 store on every exit from verify, including throws; h is null when init failed.
struct KnownHostsHandle {
    explicit KnownHostsHandle(LIBSSH2_SESSION* s) : h(libssh2_knownhost_init(s)) {}
    ~KnownHostsHandle() {
        if (h != nullptr) {
            libssh2_knownhost_free(h);
        }
    }
    LIBSSH2_KNOWNHOSTS* h;
};

void append_line(const std::filesystem::path& path, const std::string& line) {
    std::error_code ec;
    // Errors creating the folder are ignored here; if the folder is still missing, open fails and
    // throws.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The file is created with mode 0600 and opened for append, so each new line goes at the end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw SshError("无法写入主机密钥文件 " + path.string() + ": " + std::strerror(errno));
    }
    const ssize_t n = ::write(fd, line.data(), line.size());
    // errno is saved before close can change it.
    const int err = errno;
    ::close(fd);
    // A short write counts as a failure just like an error.
    if (n != static_cast<ssize_t>(line.size())) {
        throw SshError("无法写入主机密钥文件 " + path.string() + ": " + std::strerror(err));
    }
}

}  // namespace

std::filesystem::path KnownHosts::default_path() { return user_config_dir() / "known_hosts"; }

std::string KnownHosts::recorded_algorithms(const std::string& host) const {
    std::ifstream in(path_);
    std::string line;
    std::string algorithms;
    auto add = [&algorithms](const std::string& names) {
        if (algorithms.find(names) == std::string::npos) {
            algorithms += (algorithms.empty() ? "" : ",") + names;
        }
    };
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hosts;
        std::string type;
        // Lines with fewer than two fields and comment lines are skipped; the key field itself is
        // never read.
        if (!(fields >> hosts >> type) || hosts.starts_with("#")) {
            continue;
        }
        std::istringstream names(hosts);
        std::string name;
        bool match = false;
        // The host is compared exactly with each comma-separated entry.
        while (std::getline(names, name, ',')) {
            match = match || name == host;
        }
        if (!match) {
            continue;
        }
        // A recorded ssh-rsa key also allows the two SHA-2 RSA signature names. add skips a group
        // already present. Example: lines "h ssh-ed25519 …" and "h ssh-rsa …" give
        // "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa".
        add(type == "ssh-rsa" ? "rsa-sha2-512,rsa-sha2-256,ssh-rsa" : type);
    }
    return algorithms;
}

std::string KnownHosts::changed_key_message(const std::string& host) const {
    return "设备 " + host + " 的主机密钥与上次记录的不同。如果设备重装过系统，请编辑 " +
           path_.string() + "，删除以 " + host +
           " 开头的那一行后重新登录；否则可能有其他设备冒充它，请勿继续。";
}

void KnownHosts::verify(LIBSSH2_SESSION* session, const std::string& host) const {
    size_t key_len = 0;
    int key_type = 0;
    const char* key = libssh2_session_hostkey(session, &key_len, &key_type);
    if (key == nullptr) {
        throw SshError("无法取得设备的主机密钥");
    }
    const int type_bits = knownhost_key_type(key_type);
    // An unsupported key type is refused before the file is read or changed.
    if (type_bits == LIBSSH2_KNOWNHOST_KEY_UNKNOWN) {
        throw SshError("设备的主机密钥类型不受支持");
    }

    std::lock_guard lock(store_mutex());
    KnownHostsHandle store(session);
    if (store.h == nullptr) {
        throw SshError("无法检查主机密钥");
    }
    std::error_code ec;
    // A missing file leaves the store empty, so the first login records the key. A file that
    // exists but cannot be parsed stops the login.
    if (std::filesystem::exists(path_, ec)) {
        if (libssh2_knownhost_readfile(store.h, path_.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) <
            0) {
            throw SshError("主机密钥文件 " + path_.string() + " 无法读取，请检查或删除该文件");
        }
    }
    // Entries are matched as plain host names with raw key bytes of the session's key type.
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | type_bits;
    libssh2_knownhost* found = nullptr;
    const int check =
        libssh2_knownhost_checkp(store.h, host.c_str(), 22, key, key_len, mask, &found);
    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) {
        return;
    }
    // A different key for the host ends the login, and the file is left unchanged.
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
        throw SshError(changed_key_message(host));
    }
    // Any result other than match, mismatch or not found also ends the login.
    if (check != LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
        throw SshError("无法检查设备 " + host + " 的主机密钥");
    }
    libssh2_knownhost* added = nullptr;
    if (libssh2_knownhost_addc(store.h, host.c_str(), nullptr, key, key_len, nullptr, 0, mask,
                               &added) != 0) {
        throw SshError("无法记录设备 " + host + " 的主机密钥");
    }
    // Only a host that was not found reaches this point. Its entry is formatted as an OpenSSH line
    // in a 4096-byte buffer and appended to the file.
    std::vector<char> line(4096);
    size_t out_len = 0;
    if (libssh2_knownhost_writeline(store.h, added, line.data(), line.size(), &out_len,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
        throw SshError("无法记录设备 " + host + " 的主机密钥");
    }
    append_line(path_, std::string(line.data(), out_len));
}

}  // namespace corvane
