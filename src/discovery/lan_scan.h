#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace corvane {

// The PC's own IPv4 address, chosen the way the kernel would route to 10.255.255.255: a UDP
// socket is connected there (nothing is sent) and its local address is taken. "192.168.1.1"
// when there is no such route.
std::string local_ipv4_address();

// "a.b.c." for the address "a.b.c.d": the /24 that the scan sweeps, whatever the real mask.
std::string scan_prefix(const std::string& address);

// prefix + 1 ... prefix + 254, in increasing order: never .0 or .255.
std::vector<std::string> scan_addresses(const std::string& prefix);

// Whether a TCP connection to ip:port is established within timeout. A refusal, a time-out
// or any other error is false; nothing is sent, and the socket is closed in every case.
// False at once when stop is set.
bool is_port_open(const std::string& ip, int port, const std::atomic<bool>& stop,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(200));

}  // namespace corvane
