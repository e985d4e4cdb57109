/*
 * Controls a test hotspot through the hotspot shell script. Each TestHotspot gets its own /tmp
 * folder: the constructor brings the hotspot up and keeps the address the script prints, and the
 * destructor brings it down. Most methods apply one script verb to that folder. Methods that
 * change files under the hotspot's root make the root writable around the change. The free
 * functions at the end read files, read their mode, and read or set the immutable attribute
 * through ioctl.
 */
#include "support/test_hotspot.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvane::testing {
namespace {

// Runs a shell command and returns its whole standard output. status receives pclose's wait
// status, which is 0 only for a clean exit, or -1 when popen fails.
std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    *status = ::pclose(pipe);
    return out;
}

std::string script() { return CORVANE_HOTSPOT_SCRIPT; }

}  // namespace

bool TestHotspot::available(std::string* why) {
    // The check runs once per process, and later calls reuse its result.
    static int cached = -1;
    if (cached < 0) {
        int status = 0;
        run(script() + " check 2>&1", &status);
        cached = status == 0 ? 1 : 0;
    }
    if (cached == 0) {
        *why = "network namespaces cannot be made (needs root, iproute2 and openssh-server)";
    }
    return cached == 1;
}

TestHotspot::TestHotspot(const std::string& password, bool plain_etc, bool in_lab) {
    std::string pattern = "/tmp/corvane-hotspot-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = buf.data();
    // This process owns the hotspot: one whose owner died is stopped by the next that starts.
    const std::string env = "CORVANE_HOTSPOT_OWNER=" + std::to_string(::getpid()) +
                            (in_lab ? " CORVANE_HOTSPOT_NET=lab " : " ");
    // env is put before the command as shell assignments, so OWNER, and NET when in_lab is set,
    // reach only this run of the script. The script prints the hotspot's address, and trailing
    // newlines and spaces are trimmed from it below.
    ip_ = run_script(
        "up " + dir_.string() + " '" + password + "'" + (plain_etc ? " plain-etc" : ""), env);
    while (!ip_.empty() && (ip_.back() == '\n' || ip_.back() == ' ')) {
        ip_.pop_back();
    }
}

TestHotspot::~TestHotspot() {
    int status = 0;
    run(script() + " down " + dir_.string() + " 2>&1", &status);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TestHotspot::run_script(const std::string& args, const std::string& env) const {
    int status = 0;
    // Only stdout is captured, because stderr goes straight to the test's own stderr. On failure
    // the exception therefore carries only what was printed to stdout.
    const std::string out = run(env + script() + " " + args + " 2>/dev/stderr", &status);
    if (status != 0) {
        throw std::runtime_error("hotspot.sh " + args + " failed: " + out);
    }
    return out;
}

std::string TestHotspot::systemctl_log() const {
    // Returns an empty string when the log file does not exist.
    std::ifstream in(dir_ / "data" / "log" / "systemctl.log");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TestHotspot::rekey(const std::string& type) {
    run_script("rekey " + dir_.string() + " " + type);
}

void TestHotspot::authorize(const std::filesystem::path& public_key) {
    run_script("authorize " + dir_.string() + " " + public_key.string());
}

void TestHotspot::cut_links() { run_script("cut " + dir_.string()); }

int TestHotspot::add_delay(int ms) {
    // The script is expected to print a number, which is returned; stoi throws if it prints none.
    return std::stoi(run_script("delay " + dir_.string() + " " + std::to_string(ms)));
}

void TestHotspot::set_root_writable(bool writable) {
    run_script(std::string(writable ? "root-rw " : "root-ro ") + dir_.string());
}

bool TestHotspot::root_writable() const {
    struct statvfs st {};
    // Decided from the mount flags of the file system that holds root().
    return ::statvfs(root().c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) == 0;
}

void TestHotspot::leave_root_free(uint64_t free_bytes) {
    struct statvfs st {};
    if (::statvfs(root().c_str(), &st) != 0) {
        throw std::runtime_error("statvfs failed");
    }
    // Used space is total blocks minus free blocks, times the fragment size. For example, 1000
    // blocks with 600 free at 4096 bytes is 1638400 used, and asking for 1048576 free resizes the
    // root to 2686976 bytes.
    const uint64_t used = (st.f_blocks - st.f_bfree) * st.f_frsize;
    run_script("root-size " + dir_.string() + " " + std::to_string(used + free_bytes));
}

void TestHotspot::put(const std::filesystem::path& path, const std::string& contents) {
    // Whatever writable_root() returns is held in rw until the function ends, around the write.
    const auto rw = writable_root();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

void TestHotspot::seed_etc(const std::string& name, const std::string& contents, bool locked) {
    // The root is read-only between steps, and an immutable file cannot be rewritten even by root.
    // Both are lifted first and restored afterwards, and locked leaves the new file immutable.
    set_root_writable(true);
    const auto path = etc(name);
    if (std::filesystem::exists(path)) {
        set_immutable(path, false);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    // The mode is set explicitly, so the umask does not decide it.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    if (locked) {
        set_immutable(path, true);
    }
    set_root_writable(false);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the inode flags into flags. Returns -1 when the file cannot be opened, and ioctl's result
// otherwise.
static int attribute_flags(const std::filesystem::path& path, int* flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const int rc = ::ioctl(fd, FS_IOC_GETFLAGS, flags);
    ::close(fd);
    return rc;
}

bool is_immutable(const std::filesystem::path& path) {
    int flags = 0;
    return attribute_flags(path, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
}

void set_immutable(const std::filesystem::path& path, bool on) {
    int flags = 0;
    // A file whose flags cannot be read is left alone.
    if (attribute_flags(path, &flags) != 0) {
        return;
    }
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
}

unsigned file_mode(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    // Keeps the permission bits together with setuid, setgid and sticky, for example 0644 for a
    // plain readable file. Returns 0 when stat fails.
    return st.st_mode & 07777;
}

}  // namespace corvane::testing
