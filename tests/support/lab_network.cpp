/*
 * Manages the lab network namespace. available() creates it once per process through the hotspot
 * script. run_inside() moves a fresh thread into it and runs the function only after confirming
 * the move. inside() compares namespaces by the identity of their files, and connections_begun()
 * reads a TCP counter of the current thread's namespace.
 */
#include "support/lab_network.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace corvane::testing {
namespace {

constexpr const char* kLabNamespace = "/run/netns/cvt-lab";

// Two namespace files stand for the same namespace when both their device and inode match.
bool same_file(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool LabNetwork::available(std::string* why) {
    // Cached for the whole process: -1 means not tried, 0 means failed, 1 means made.
    static int made = -1;
    if (made < 0) {
        const std::string command = std::string(CORVANE_HOTSPOT_SCRIPT) + " lab-up >/dev/null 2>&1";
        made = std::system(command.c_str()) == 0 && ::access(kLabNamespace, F_OK) == 0 ? 1 : 0;
    }
    if (made == 0) {
        *why = "the lab network namespace cannot be made (needs root and iproute2)";
    }
    return made == 1;
}

// thread-self rather than self, because setns changes only the calling thread.
bool LabNetwork::inside() { return same_file("/proc/thread-self/ns/net", kLabNamespace); }

long LabNetwork::connections_begun() {
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string names, values;
    // The file comes in line pairs: a line of names, then a line of values with the same prefix.
    // ActiveOpens is matched by position within the Tcp pair, and -1 is returned when it is
    // absent.
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (names.rfind("Tcp:", 0) != 0) {
            continue;
        }
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value) {
            if (name == "ActiveOpens") {
                return std::stol(value);
            }
        }
    }
    return -1;
}

bool LabNetwork::run_inside(const std::function<void()>& fn) {
    bool ran = false;
    // A separate thread joins the namespace, so the caller's thread never leaves its own. ran is
    // read only after the join.
    std::thread lab_thread([&] {
        const int fd = ::open(kLabNamespace, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        // Never run a scan unless this thread is in the lab for certain.
        if (!joined || !LabNetwork::inside()) {
            return;
        }
        fn();
        ran = true;
    });
    lab_thread.join();
    return ran;
}

}  // namespace corvane::testing
