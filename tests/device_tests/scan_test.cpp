// The LAN scan, run only inside the lab network namespace, whose only link is its own bridge
// with a few test hotspots on it: nothing here ever probes the machine's own network.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/cli_main.h"
#include "discovery/lan_scan.h"
#include "shell/corvane.h"
#include "support/lab_network.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"
#include "support/test_hotspot.h"

namespace corvane {
namespace {

using testing::LabNetwork;
using testing::TestHotspot;

class Scan : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_LAB();
        for (int i = 0; i < 3; ++i) {
            hotspots.push_back(std::make_unique<TestHotspot>(TestHotspot::kPassword, false, true));
            expected.insert(hotspots.back()->ip());
        }
    }

    std::shared_ptr<Corvane> make_app() {
        CorvaneOptions options;
        options.settings_path = dir / "corvane_config.ini";
        options.known_hosts = dir / "known_hosts";
        return Corvane::create(rec.port(), options);
    }

    // Plays the UI thread until the current run has completed; every scan status shown on
    // the way is recorded.
    void play_until_complete(Corvane& app) {
        ASSERT_TRUE(rec.queue().run_until(
            [&] {
                const std::string& s = app.state().scan_status.text;
                if (statuses.empty() || statuses.back() != s) {
                    statuses.push_back(s);
                }
                return !app.scan_running && app.busy_workers() == 0;
            },
            std::chrono::seconds(20)));
    }

    testing::TempDir dir;
    testing::RecordingPort rec;
    std::vector<std::unique_ptr<TestHotspot>> hotspots;
    std::set<std::string> expected;
    std::vector<std::string> statuses;
};

TEST_F(Scan, FindsExactlyTheHotspotsWithOneProbePerAddress) {
    EXPECT_TRUE(LabNetwork::run_inside([&] {
        EXPECT_EQ(local_ipv4_address(), LabNetwork::kOwnAddress);
        auto app = make_app();
        EXPECT_EQ(app->state().scan_status.text, "等待扫描...");
        EXPECT_EQ(app->state().scan_button.text, "开始扫描①");
        const long before = LabNetwork::connections_begun();
        app->start_scan();
        EXPECT_TRUE(app->scan_running);
        EXPECT_EQ(app->state().scan_button.text, "停止扫描");
        EXPECT_EQ(app->state().scan_status.text, "扫描中...");
        play_until_complete(*app);
        // 254 probes: .1 to .254, the lab's own address (which refuses) among them.
        EXPECT_EQ(LabNetwork::connections_begun() - before, 254);
        const auto& found = app->state().devices;
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_EQ(app->state().scan_status.text, "扫描完成，发现 3 个设备");
        EXPECT_EQ(app->state().scan_button.text, "开始扫描①");
        // A click fills the address entry and does nothing else.
        app->set_ip_text("192.0.2.7");
        app->select_device(found[1]);
        EXPECT_EQ(app->state().ip_entry.text, found[1]);
        EXPECT_EQ(app->busy_workers(), 0);
        // A new scan empties the list before its first result.
        app->start_scan();
        EXPECT_TRUE(app->state().devices.empty());
        play_until_complete(*app);
    }));
}

TEST_F(Scan, AStoppedRunKeepsWhatItFoundAndASupersededOneShowsNothing) {
    EXPECT_TRUE(LabNetwork::run_inside([&] {
        auto app = make_app();
        app->start_scan();
        ASSERT_TRUE(rec.queue().run_until([&] { return !app->state().devices.empty(); },
                                          std::chrono::seconds(10)));
        app->start_scan();  // stop
        EXPECT_FALSE(app->scan_running);
        EXPECT_EQ(app->state().scan_status.text, "扫描已停止");
        EXPECT_EQ(app->state().scan_button.text, "开始扫描①");
        const auto shown = app->state().devices;
        ASSERT_TRUE(rec.queue().run_until([&] { return app->busy_workers() == 0; },
                                          std::chrono::seconds(5)));
        // The buttons stay, joined by those found before the stop that were still on their
        // way, and the count is theirs.
        const auto& kept = app->state().devices;
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), kept.begin()));
        EXPECT_EQ(app->state().scan_status.text,
                  "扫描完成，发现 " + std::to_string(kept.size()) + " 个设备");

        // Started, stopped and started again at once: the first run's buttons and completion
        // never show.
        app->start_scan();
        app->start_scan();
        app->start_scan();
        statuses.clear();
        play_until_complete(*app);
        EXPECT_EQ(statuses, (std::vector<std::string>{"扫描中...", "扫描完成，发现 3 个设备"}));
        const auto& found = app->state().devices;
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
        EXPECT_EQ(found.size(), 3u);
    }));
}

TEST_F(Scan, TheCommandLinePrintsEachAddressAsFound) {
    std::ostringstream out, err;
    int rc = -1;
    EXPECT_TRUE(LabNetwork::run_inside([&] { rc = cli::run_cli({"scan"}, out, err); }));
    EXPECT_EQ(rc, 0) << err.str();
    std::istringstream lines(out.str());
    std::set<std::string> printed;
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
        all.push_back(line);
    }
    ASSERT_EQ(all.size(), 4u) << out.str();
    EXPECT_EQ(std::set<std::string>(all.begin(), all.begin() + 3), expected);
    EXPECT_EQ(all[3], "扫描完成，发现 3 个设备");
}

TEST_F(Scan, TheWindowsDeviceButtonFillsTheAddressEntry) {
#ifdef CORVANE_GUI_TESTS
    const std::string command = std::string("ip netns exec cvt-lab env CORVANE_IN_LAB=1 ") +
                                CORVANE_GUI_TESTS + " --gtest_filter=LabWindowTest.* 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
        out.append(buf, n);
    }
    EXPECT_EQ(::pclose(pipe), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
#else
    GTEST_SKIP() << "built without the window";
#endif
}

TEST(ScanAddresses, WithoutARouteTheOwnAddressFallsBack) {
    REQUIRE_LAB();  // root, to make a namespace of its own
    // In a namespace of its own with no link at all (nothing can be sent from there).
    std::string address;
    std::thread alone([&] {
        if (::unshare(CLONE_NEWNET) == 0) {
            address = local_ipv4_address();
        }
    });
    alone.join();
    EXPECT_EQ(address, "192.168.1.1");
    EXPECT_EQ(scan_prefix("10.1.2.3"), "10.1.2.");
    const auto all = scan_addresses("10.1.2.");
    ASSERT_EQ(all.size(), 254u);
    EXPECT_EQ(all.front(), "10.1.2.1");
    EXPECT_EQ(all.back(), "10.1.2.254");
}

}  // namespace
}  // namespace corvane
