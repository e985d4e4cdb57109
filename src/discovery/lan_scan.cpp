/*
 * Finds the PC's own IPv4 address, turns it into a /24 list of addresses, and probes single
 * addresses for an open TCP port with non-blocking sockets. local_ipv4_address feeds scan_prefix,
 * whose prefix feeds scan_addresses, and the scan calls is_port_open once for each address. Every
 * function answers with a fixed fallback or false rather than throwing.
 */
#include "discovery/lan_scan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

std::string local_ipv4_address() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "192.168.1.1";
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    // The port only has to be set: connecting a UDP socket just fixes the route and the local
    // address.
    remote.sin_port = htons(1);
    ::inet_pton(AF_INET, "10.255.255.255", &remote.sin_addr);
    std::string address = "192.168.1.1";
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        local.sin_addr.s_addr != 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) {
        address = text;
    }
    ::close(fd);
    return address;
}

std::string scan_prefix(const std::string& address) {
    const size_t last = address.rfind('.');
    return last == std::string::npos ? address + "." : address.substr(0, last + 1);
}

std::vector<std::string> scan_addresses(const std::string& prefix) {
    std::vector<std::string> all;
    for (int i = 1; i <= 254; ++i) {
        all.push_back(prefix + std::to_string(i));
    }
    return all;
}

bool is_port_open(const std::string& ip, int port, const std::atomic<bool>& stop,
                  std::chrono::milliseconds timeout) {
    if (stop) {
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &target.sin_addr) != 1) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool open = false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (rc == 0) {
        open = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // A timeout (0) or an error (-1) leaves open false. stop is read only on entry, so a probe
        // already waiting here runs its full timeout.
        if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return open;
}

}  // namespace corvane
