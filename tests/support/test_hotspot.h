#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::testing {

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Whether the file carries the immutable attribute.
bool is_immutable(const std::filesystem::path& path);
void set_immutable(const std::filesystem::path& path, bool on);
// The file's permission bits.
unsigned file_mode(const std::filesystem::path& path);

// A stand-in hotspot (tests/hotspot/hotspot.sh): the real sshd, sudo, chattr and wget in
// namespaces of its own on the tests' private /24. Started by the constructor, stopped by
// the destructor.
class TestHotspot {
  public:
    static constexpr const char* kPassword = "Rasp-Corvane-7f3q";

    // Whether hotspots can be made here; why not, otherwise.
    static bool available(std::string* why);

    // plain_etc: /usr/local/etc on a file system without the immutable attribute.
    explicit TestHotspot(const std::string& password = kPassword, bool plain_etc = false);
    ~TestHotspot();
    TestHotspot(const TestHotspot&) = delete;
    TestHotspot& operator=(const TestHotspot&) = delete;

    const std::string& ip() const { return ip_; }
    // The hotspot's root file system, seen from the test (read-only unless made writable).
    std::filesystem::path root() const { return dir_ / "root"; }
    // /home and /tmp of the hotspot, always writable from the test.
    std::filesystem::path home() const { return dir_ / "data" / "home"; }
    std::filesystem::path tmp() const { return dir_ / "data" / "tmp"; }
    // What the stand-in systemctl was asked to do, one line per call.
    std::string systemctl_log() const;

    // Restarts the hotspot at the same address with a new host key (a re-flashed device).
    void rekey(const std::string& type = "ed25519");
    // Puts a proxy in front of sshd that delays each chunk by ms each way; returns its port.
    int add_delay(int ms);
    // Makes the root file system writable or read-only from the test's side.
    void set_root_writable(bool writable);

    // Puts a file into /usr/local/etc as it would be on a device (locked when asked to).
    void seed_etc(const std::string& name, const std::string& contents, bool locked);
    std::filesystem::path etc(const std::string& name) const {
        return root() / "usr" / "local" / "etc" / name;
    }

  private:
    std::string run_script(const std::string& args) const;

    std::filesystem::path dir_;
    std::string ip_;
};

}  // namespace corvane::testing

// Skips the test with one line where hotspots cannot be made; fails instead under CI=true.
#define REQUIRE_HOTSPOT()                                                \
    do {                                                                 \
        std::string why_;                                                \
        if (!::corvane::testing::TestHotspot::available(&why_)) {        \
            const char* ci_ = std::getenv("CI");                         \
            if (ci_ != nullptr && std::string(ci_) == "true") {          \
                FAIL() << "test hotspot needed under CI=true: " << why_; \
            }                                                            \
            GTEST_SKIP() << "no test hotspot here: " << why_;            \
        }                                                                \
    } while (0)
