#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/corvane.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"
#include "support/test_hotspot.h"

namespace corvane::testing {

// Each test runs against a freshly started hotspot whose root file system (with /home) is
// read-only, as a real one is after boot, with a fresh application object, its own settings
// and known-hosts files, and a record of every log note.
class HotspotTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    TestHotspot& hotspot() { return *hotspot_; }

    // A new application object; the address, user and password entries are filled in.
    std::shared_ptr<Corvane> make_app(
        const std::string& password = TestHotspot::kPassword,
        const std::function<void(CorvaneOptions&)>& adjust = [](CorvaneOptions&) {});
    // Presses the login button and plays the UI thread until the attempt and the readiness
    // check have ended.
    void login(Corvane& app);
    // Plays the UI thread until no worker runs (and pred holds).
    bool settle(
        Corvane& app, const std::function<bool()>& pred = [] { return true; },
        std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Whether some log note so far contains text.
    bool logged(const std::string& text);
    // Called on the worker's own thread with each log note as it is made, so that a test can
    // change the world at a precise point of an operation (for example make the root
    // read-only again between two files).
    void on_note(std::function<void(const std::string&)> hook);

    TempDir dir;
    RecordingPort rec;
    std::vector<std::string> notes;  // guarded by notes_mutex
    std::mutex notes_mutex;

  private:
    std::unique_ptr<TestHotspot> hotspot_;
    std::function<void(const std::string&)> note_hook_;  // guarded by notes_mutex
};

}  // namespace corvane::testing
