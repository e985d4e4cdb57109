/*
 * Exercises login against a test hotspot. It checks the window state during and after an attempt,
 * and how the merge button reflects which of the hb1 and hb2 staging directories hold a file. It
 * covers the boxes for wrong passwords, unreachable, blank or empty addresses and changed host
 * keys, plus the command-line login. set_staging prepares the directories before each app is made.
 * rec.queue().run_until and settle pump the UI work queued by the workers until a condition holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cli_main.h"
#include "support/hotspot_fixture.h"

namespace corvane {
namespace {

using testing::HotspotTest;
using testing::TestHotspot;

class Login : public HotspotTest {
  protected:
    // Deletes both staging directories and recreates each one requested with a single file. hb1
    // gets a one-line DMRIds.dat; hb2 gets a file with an arbitrary name.
    void set_staging(bool hb1, bool hb2) {
        const auto mmdvm = hotspot().mmdvm();
        const auto rw = hotspot().writable_root();
        std::filesystem::remove_all(mmdvm / "hb1");
        std::filesystem::remove_all(mmdvm / "hb2");
        if (hb1) {
            std::filesystem::create_directories(mmdvm / "hb1");
            std::ofstream(mmdvm / "hb1" / "DMRIds.dat") << "1\tA\n";
        }
        if (hb2) {
            std::filesystem::create_directories(mmdvm / "hb2");
            std::ofstream(mmdvm / "hb2" / "any name") << "x";
        }
    }
};

TEST_F(Login, ASuccessEnablesTheDataButtonsAndTheReadinessCheckSetsTheMergeButton) {
    struct Case {
        bool hb1, hb2;
        std::string text;
        bool enabled;
    };
    // All four hb1/hb2 combinations; only when both are present is the merge button enabled with
    // its bare text.
    const std::vector<Case> cases = {
        {true, true, "双服数据合并⑦", true},
        {false, true, "双服数据合并⑦ (缺少国服数据)", false},
        {true, false, "双服数据合并⑦ (缺少BM数据)", false},
        {false, false, "双服数据合并⑦ (缺少国服数据和缺少BM数据)", false},
    };
    for (const Case& c : cases) {
        set_staging(c.hb1, c.hb2);
        auto app = make_app();
        app->login();
        EXPECT_EQ(app->state().login_status.text, "登录中...");
        EXPECT_FALSE(app->state().login_button.enabled);
        // The login's own result arrives before the readiness check's.
        ASSERT_TRUE(rec.queue().run_until([&] { return app->state().login_button.enabled; },
                                          std::chrono::seconds(30)));
        const WindowState& s = app->state();
        EXPECT_EQ(s.login_status.text, "已登录到 " + hotspot().ip());
        EXPECT_EQ(s.login_status.colour, Colour::Green);
        EXPECT_TRUE(s.update_button.enabled);
        EXPECT_TRUE(s.bm_download_button.enabled);
        EXPECT_TRUE(s.export_button.enabled);
        EXPECT_TRUE(s.import_hosts_button.enabled);
        // Right after login the readiness check has not reported yet, so the merge button shows
        // the not-ready text, disabled. settle() below waits for the check's result.
        EXPECT_EQ(s.merge_dual_data_button.text, "双服数据合并⑦ (未就绪)");
        EXPECT_FALSE(s.merge_dual_data_button.enabled);
        EXPECT_EQ(app->connected_ip, hotspot().ip());
        ASSERT_TRUE(settle(*app));
        EXPECT_EQ(s.merge_dual_data_button.text, c.text);
        EXPECT_EQ(s.merge_dual_data_button.enabled, c.enabled);
        EXPECT_TRUE(rec.boxes.empty());
    }
    // Every login after the first met a recorded, unchanged key and asked nothing.
    EXPECT_TRUE(rec.questions.empty());
    // Four logins to one hotspot must leave exactly one known_hosts line, recording its ed25519
    // key.
    std::ifstream store(dir / "known_hosts");
    std::string line;
    int lines = 0;
    while (std::getline(store, line)) {
        EXPECT_EQ(line.rfind(hotspot().ip() + " ssh-ed25519 ", 0), 0u) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 1);
}

TEST_F(Login, AWrongPasswordFailsWithTheBoxAndClearsTheSession) {
    auto app = make_app("wrong-password");
    login(*app);
    const WindowState& s = app->state();
    EXPECT_EQ(s.login_status.text, "登录失败");
    EXPECT_EQ(s.login_status.colour, Colour::Red);
    EXPECT_TRUE(s.login_button.enabled);
    EXPECT_FALSE(s.update_button.enabled);
    EXPECT_FALSE(s.merge_dual_data_button.enabled);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].title, "失败");
    EXPECT_EQ(rec.boxes[0].text.rfind("登录失败: ", 0), 0u) << rec.boxes[0].text;
    EXPECT_EQ(app->ssh(), nullptr);
    EXPECT_FALSE(app->connected_ip.has_value());
}

// A good login followed by a wrong password. While the second attempt runs, the old data buttons
// and the new session stay in place. When it fails, they are disabled and the session is dropped,
// but the merge text and connected_ip from the first login remain.
TEST_F(Login, AFailedSecondAttemptDisablesEverythingButKeepsTheCheckedMergeText) {
    set_staging(true, false);
    auto app = make_app();
    login(*app);
    EXPECT_EQ(app->state().merge_dual_data_button.text, "双服数据合并⑦ (缺少BM数据)");
    app->set_password_text("wrong");
    app->login();
    // The data buttons keep their states while the attempt runs.
    EXPECT_TRUE(app->state().update_button.enabled);
    EXPECT_TRUE(app->has_session());  // the guard passes on the new session meanwhile
    ASSERT_TRUE(settle(*app, [&] { return app->state().login_button.enabled; }));
    EXPECT_FALSE(app->state().update_button.enabled);
    EXPECT_FALSE(app->state().export_button.enabled);
    EXPECT_EQ(app->state().merge_dual_data_button.text, "双服数据合并⑦ (缺少BM数据)");
    EXPECT_EQ(app->ssh(), nullptr);
    EXPECT_EQ(app->connected_ip, hotspot().ip());
    // The guard fails without a session and raises the second box, checked below.
    EXPECT_FALSE(app->session_guard());
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.boxes[1].title, "错误");
    EXPECT_EQ(rec.boxes[1].text, "请先登录设备");
}

TEST_F(Login, UnreachableAddressesFailWithinTheConnectionTimeOut) {
    // 10.231.7.1 is the test bridge itself, where nothing listens on port 22;
    // 10.231.7.254 is an address where nobody answers at all; blanks are not an address.
    for (const std::string ip : {"10.231.7.1", "10.231.7.254", "   "}) {
        rec.boxes.clear();
        auto app = make_app();
        app->set_ip_text(ip);
        const auto start = std::chrono::steady_clock::now();
        login(*app);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << ip;
        ASSERT_EQ(rec.boxes.size(), 1u) << ip;
        EXPECT_EQ(rec.boxes[0].text.rfind("登录失败: ", 0), 0u) << rec.boxes[0].text;
        EXPECT_EQ(app->state().login_status.text, "登录失败");
    }
}

// An empty address is rejected synchronously: one error box, no worker started and no session
// created.
TEST_F(Login, AnEmptyAddressOnlyShowsTheBox) {
    auto app = make_app();
    app->set_ip_text("");
    app->login();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].title, "错误");
    EXPECT_EQ(rec.boxes[0].text, "请输入或选择IP地址");
    EXPECT_EQ(app->state().login_status.text, "未登录");
    EXPECT_TRUE(app->state().login_button.enabled);
    EXPECT_EQ(app->busy_workers(), 0);
    EXPECT_EQ(app->ssh(), nullptr);
}

// A good password exits 0 and prints the login status followed by the merge line; a wrong one
// exits 1 with the failure box text. The host key is stored under XDG_CONFIG_HOME/corvane.
TEST_F(Login, TheCommandLineLogsInAndPrintsTheStatus) {
    const std::string host = hotspot().ip();
    ::setenv("CORVANE_PASSWORD", TestHotspot::kPassword, 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::ostringstream out, err;
    EXPECT_EQ(cli::run_cli({"--host", host, "login"}, out, err), 0) << err.str();
    EXPECT_EQ(out.str().rfind("已登录到 " + host + "\n双服数据合并⑦", 0), 0u) << out.str();

    ::setenv("CORVANE_PASSWORD", "wrong", 1);
    std::ostringstream out2, err2;
    EXPECT_EQ(cli::run_cli({"--host", host, "login"}, out2, err2), 1);
    EXPECT_NE(out2.str().find("[失败] 登录失败: "), std::string::npos) << out2.str();
    ::unsetenv("CORVANE_PASSWORD");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(std::filesystem::exists(dir / "corvane" / "known_hosts"));
}

// A second session connects through a delayed port on its own thread and is installed as the app's
// session after 500 ms, mid-handshake. update_all_data must fail with the "still connecting" box
// while login_ended is still false, so the command never waits for the handshake.
TEST_F(Login, ACommandPressedDuringASlowLoginFailsAtOnce) {
    auto app = make_app();
    login(*app);
    // A second login over a slow link: its key exchange takes seconds, and holds the session.
    const int port = hotspot().add_delay(400);
    auto session = std::make_shared<SshSession>();
    std::atomic<bool> login_ended{false};
    std::thread attempt([&] {
        SshConnectOptions options;
        options.known_hosts = dir / "known_hosts";
        options.port = port;
        try {
            session->connect(hotspot().ip(), "pi-star", TestHotspot::kPassword, options);
        } catch (const std::exception&) {
        }
        login_ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    app->set_ssh(session);  // as the login button does when an attempt starts
    rec.boxes.clear();
    app->update_all_data();  // its first commands run on the UI thread
    EXPECT_FALSE(login_ended);
    EXPECT_TRUE(settle(*app, [&] { return app->state().update_button.enabled; }));
    EXPECT_FALSE(login_ended);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "数据更新失败: 尚未登录到设备（正在连接）");
    attempt.join();
}

// Each rekey, whether of the same or another key type, must be refused with one box that names the
// known_hosts path to edit, leaving no session.
TEST_F(Login, AReKeyedHotspotIsRefusedAndTheBoxNamesTheFileToEdit) {
    auto app = make_app();
    login(*app);
    ASSERT_TRUE(rec.boxes.empty());
    // A new key of the same type, and one of another type, which must not slip through as
    // a key seen for the first time.
    for (const std::string type : {"ed25519", "rsa"}) {
        rec.boxes.clear();
        hotspot().rekey(type);
        auto again = make_app();
        login(*again);
        ASSERT_EQ(rec.boxes.size(), 1u) << type;
        EXPECT_EQ(rec.boxes[0].title, "失败");
        EXPECT_NE(rec.boxes[0].text.find("主机密钥与上次记录的不同"), std::string::npos)
            << rec.boxes[0].text;
        EXPECT_NE(rec.boxes[0].text.find((dir / "known_hosts").string()), std::string::npos)
            << rec.boxes[0].text;
        EXPECT_EQ(again->ssh(), nullptr);
    }
}

}  // namespace
}  // namespace corvane
