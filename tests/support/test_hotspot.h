#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
    // in_lab: on the lab's bridge (10.231.8.0/24) instead of the tests' own (10.231.7.0/24).
    explicit TestHotspot(const std::string& password = kPassword, bool plain_etc = false,
                         bool in_lab = false);
    ~TestHotspot();
    TestHotspot(const TestHotspot&) = delete;
    TestHotspot& operator=(const TestHotspot&) = delete;

    const std::string& ip() const { return ip_; }
    // The hotspot's root file system, seen from the test (read-only unless made writable).
    std::filesystem::path root() const { return dir_ / "root"; }
    // /home lives on the root file system, as on a real hotspot: write into it only while a
    // WritableRoot is held. /tmp is a tmpfs of its own, always writable.
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path mmdvm() const { return home() / "mmdvm"; }
    std::filesystem::path tmp() const { return dir_ / "data" / "tmp"; }
    // The hotspot's /var/log/hotspot (a tmpfs of its own).
    std::filesystem::path log_dir() const { return dir_ / "data" / "log"; }
    // What the stand-in systemctl was asked to do, one line per call.
    std::string systemctl_log() const;

    // Restarts the hotspot at the same address with a new host key (a re-flashed device).
    void rekey(const std::string& type = "ed25519");
    // Lets pi-star also log in with the public key in this file.
    void authorize(const std::filesystem::path& public_key);
    // Drops every SSH connection to the hotspot at once, as a cut link does.
    void cut_links();
    // Puts a proxy in front of sshd that delays each chunk by ms each way; returns its port.
    int add_delay(int ms);
    // Makes the root file system writable or read-only from the test's side; the hotspot
    // sees the change at once (the hourly remount of a real hotspot).
    void set_root_writable(bool writable);
    // Whether the root file system is writable now.
    bool root_writable() const;
    // Resizes the root file system (a tmpfs) to its current use plus free_bytes.
    void leave_root_free(uint64_t free_bytes);

    // Holds the root writable for the test's own seeding, and read-only again afterwards.
    class WritableRoot {
      public:
        explicit WritableRoot(TestHotspot& h) : h_(h) { h_.set_root_writable(true); }
        ~WritableRoot() { h_.set_root_writable(false); }
        WritableRoot(const WritableRoot&) = delete;
        WritableRoot& operator=(const WritableRoot&) = delete;

      private:
        TestHotspot& h_;
    };
    [[nodiscard]] WritableRoot writable_root() { return WritableRoot(*this); }
    // Writes a file on the root file system (under /home or /usr/local/etc), creating its
    // folders; the root is read-only again afterwards.
    void put(const std::filesystem::path& path, const std::string& contents);

    // Puts a file into /usr/local/etc as it would be on a device (locked when asked to).
    void seed_etc(const std::string& name, const std::string& contents, bool locked);
    std::filesystem::path etc(const std::string& name) const {
        return root() / "usr" / "local" / "etc" / name;
    }

  private:
    // env: assignments put before the script, such as "CORVANE_HOTSPOT_NET=lab ".
    std::string run_script(const std::string& args, const std::string& env = "") const;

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
