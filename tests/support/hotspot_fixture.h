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

// Tests against one hotspot shared by the suite, each with a fresh application object, its
// own settings and known-hosts files, and a record of every log note.
class HotspotTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static TestHotspot& hotspot() { return *hotspot_; }

    // A new application object; the address, user and password entries are filled in.
    std::shared_ptr<Corvane> make_app(const std::string& password = TestHotspot::kPassword);
    // Presses the login button and plays the UI thread until the attempt and the readiness
    // check have ended.
    void login(Corvane& app);
    // Plays the UI thread until no worker runs (and pred holds).
    bool settle(
        Corvane& app, const std::function<bool()>& pred = [] { return true; },
        std::chrono::milliseconds timeout = std::chrono::seconds(60));

    TempDir dir;
    RecordingPort rec;
    std::vector<std::string> notes;  // guarded by notes_mutex
    std::mutex notes_mutex;

  private:
    static std::unique_ptr<TestHotspot> hotspot_;
};

}  // namespace corvane::testing
