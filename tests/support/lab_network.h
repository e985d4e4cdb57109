#pragma once

#include <functional>
#include <string>

namespace corvane::testing {

// The lab: a network namespace whose only link besides loopback is its own bridge
// (10.231.8.1/24), made by tests/hotspot/hotspot.sh lab-up. A LAN scan may run there and
// nowhere else: in the machine's own namespace it would probe a real network.
class LabNetwork {
  public:
    // Makes the lab (once); false with the reason when it cannot be made here.
    static bool available(std::string* why);

    // Runs fn on a thread of its own that has joined the lab, and every thread it starts
    // with it. Returns false, without running fn, when the thread could not join the lab or
    // ended up anywhere else.
    static bool run_inside(const std::function<void()>& fn);

    // Whether the calling thread is inside the lab.
    static bool inside();

    // The TCP connections the calling thread's network namespace has begun (ActiveOpens of
    // /proc/thread-self/net/snmp): one per probe of a scan.
    static long connections_begun();

    // The lab's own address, where the scan runs from.
    static constexpr const char* kOwnAddress = "10.231.8.1";
};

}  // namespace corvane::testing

// Skips the test with one line where the lab cannot be made; fails instead under CI=true.
// It never scans from the machine's own network namespace.
#define REQUIRE_LAB()                                                       \
    do {                                                                    \
        std::string why_;                                                   \
        if (!::corvane::testing::LabNetwork::available(&why_)) {            \
            const char* ci_ = std::getenv("CI");                            \
            if (ci_ != nullptr && std::string(ci_) == "true") {             \
                FAIL() << "the scan lab is needed under CI=true: " << why_; \
            }                                                               \
            GTEST_SKIP() << "no scan lab here: " << why_;                   \
        }                                                                   \
    } while (0)
