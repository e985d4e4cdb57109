/*
 * Device tests for the domestic data update, which downloads four data files from an HTTP test
 * server onto a test hotspot, installs them locked and keeps copies in hb1. The DomesticUpdate
 * fixture serves those files, writes a settings file that skips the startup notice and names the
 * server, seeds older live files and logs in. Each test then presses the button through
 * run_update, which plays the UI queue until the run ends, and checks the recorded boxes,
 * questions and progress. Further tests cover resumed downloads, failures, restarts, locks held by
 * other runs, and the command-line front end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "cli/cli_main.h"
#include "support/hotspot_fixture.h"
#include "support/http_test_server.h"

namespace corvane {
namespace {

using testing::file_mode;
using testing::HotspotTest;
using testing::is_immutable;
using testing::read_file;
using testing::TestHotspot;

// The four files of an update, in the order their progress labels appear: DMRIds.dat first,
// stripped.csv last.
const char* const kNames[] = {"DMRIds.dat", "user.csv", "NXDN.csv", "stripped.csv"};

// Builds 2000 CRLF-ended lines, tab-separated for DMRIds.dat and comma-separated otherwise, each
// ending in the file's own name so no two files match; user.csv's first line is
// "4600000,BG0,user.csv\r\n".
std::string server_copy(const std::string& name) {
    std::string body;
    for (int i = 0; i < 2000; ++i) {
        body += std::to_string(4600000 + i) + (name == "DMRIds.dat" ? "\tBG" : ",BG") +
                std::to_string(i) + "," + name + "\r\n";
    }
    return body;
}

// Compares file contents without printing them.
::testing::AssertionResult same(const std::string& got, const std::string& want) {
    if (got == want) {
        return ::testing::AssertionSuccess();
    }
    // Only both sizes and the first 40 bytes of got are shown, so a mismatch between 2000-line
    // files stays readable.
    return ::testing::AssertionFailure()
           << "contents differ: " << got.size() << " bytes, wanted " << want.size() << " (starts \""
           << got.substr(0, 40) << "\")";
}

// Fixture for one logged-in app against a hotspot and a test server that publishes every file of
// kNames under /etc/.
class DomesticUpdate : public HotspotTest {
  protected:
    void SetUp() override {
        HotspotTest::SetUp();
        // When the base fixture has skipped the test, none of the setup below runs.
        if (IsSkipped()) {
            return;
        }
        server = std::make_unique<testing::HttpTestServer>("10.231.7.1");
        for (const char* name : kNames) {
            server->put(std::string("etc/") + name, server_copy(name));
        }
        // skip_warning keeps the startup notice away, and domestic_base sends every download to
        // the test server.
        dir.write("corvane_config.ini",
                  "[Settings]\nskip_warning = true\n\n[Servers]\ndomestic_base = " +
                      server->base_url() + "\n");
        // hb1 holds an old kept copy.
        hotspot().put(hotspot().mmdvm() / "hb1" / "old.txt", "old");
        // Older live contents, which the failure tests expect to find unchanged afterwards.
        hotspot().seed_etc("DMRIds.dat", "old ids\n", true);
        hotspot().seed_etc("stripped.csv", "old stripped\n", true);
        app = make_app();
        login(*app);
        ASSERT_NE(app->ssh(), nullptr);
        // Progress posted during login is dropped, so tests see only the update's values.
        rec.progress.clear();
    }

    // Presses the button and plays the UI thread until the run has ended.
    void run_update() {
        app->update_all_data();
        // The first wait stops at whichever comes first, the button enabled again or any question
        // asked; the plain settle afterwards plays what the run still posts.
        EXPECT_TRUE(settle(
            *app, [&] { return app->state().update_button.enabled || !rec.questions.empty(); }));
        EXPECT_TRUE(settle(*app));
    }

    // GET paths in the order the server logged them; other methods are left out.
    std::vector<std::string> requested_paths() const {
        std::vector<std::string> paths;
        for (const auto& r : server->requests()) {
            if (r.method == "GET") {
                paths.push_back(r.path);
            }
        }
        return paths;
    }

    std::unique_ptr<testing::HttpTestServer> server;
    std::shared_ptr<Corvane> app;
};

// A full run installs each file as the server's bytes, immutable with mode 0777, with a copy in
// hb1 and no leftover in /tmp; hb1 is emptied first, so old.txt is gone.
TEST_F(DomesticUpdate, InstallsAllFourFilesLockedWithKeptCopiesAndAsksToRestart) {
    run_update();
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(same(read_file(hotspot().etc(name)), server_copy(name)));
        EXPECT_TRUE(is_immutable(hotspot().etc(name)));
        EXPECT_EQ(file_mode(hotspot().etc(name)), 0777u);
        EXPECT_TRUE(same(read_file(hotspot().mmdvm() / "hb1" / name), server_copy(name)));
        EXPECT_FALSE(std::filesystem::exists(hotspot().tmp() / name));
    }
    EXPECT_FALSE(std::filesystem::exists(hotspot().mmdvm() / "hb1" / "old.txt"));

    std::vector<double> values;
    std::vector<std::string> labels;
    for (const auto& p : rec.progress) {
        values.push_back(p.value);
        labels.push_back(p.label);
    }
    // Each file owns a quarter of the bar and posts at 5, 10, 15, 30, 50, 70, 80, 85 and 100
    // percent of it: DMRIds.dat gives 1.25 to 25, user.csv 26.25 to 50. With the opening 0 that is
    // 1 + 4 × 9 = 37 values.
    const std::vector<double> expected = {
        0,     1.25, 2.5,   3.75, 7.5,   12.5, 17.5,  20,   21.25, 25,    26.25, 27.5, 28.75,
        32.5,  37.5, 42.5,  45,   46.25, 50,   51.25, 52.5, 53.75, 57.5,  62.5,  67.5, 70,
        71.25, 75,   76.25, 77.5, 78.75, 82.5, 87.5,  92.5, 95,    96.25, 100};
    EXPECT_EQ(values, expected);
    ASSERT_EQ(labels.size(), expected.size());
    // Labels carry two decimals; the opening one has no file name, and 25 still belongs to
    // DMRIds.dat while 26.25 is user.csv's first.
    EXPECT_EQ(labels[0], "0.00%");
    EXPECT_EQ(labels[1], "DMRIds.dat 1.25%");
    EXPECT_EQ(labels[9], "DMRIds.dat 25.00%");
    EXPECT_EQ(labels[10], "user.csv 26.25%");
    EXPECT_EQ(labels.back(), "stripped.csv 100.00%");
    EXPECT_TRUE(app->current_file.empty());

    // With no answer queued in rec the restart question gets no, so systemctl is never called and
    // the session stays open.
    EXPECT_EQ(rec.questions, std::vector<std::string>{"重启设备⑤"});
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].title, "完成");
    EXPECT_EQ(rec.boxes[0].text, "数据更新已完成，部分更改可能需要重启设备后生效");
    EXPECT_TRUE(app->state().update_button.enabled);
    // Only domestic data is in hb1 now, so the merge button names the BM data as missing.
    EXPECT_EQ(app->state().merge_dual_data_button.text, "双服数据合并⑦ (缺少BM数据)");
    EXPECT_NE(app->ssh(), nullptr);
    EXPECT_EQ(hotspot().systemctl_log(), "");
}

// Runs twice, with the same published file and with a changed one. Each round leaves a 5000-byte
// partial DMRIds.dat in /tmp from a failed run, then expects the next run to ask for bytes=5000-
// only when the file is unchanged and to download from zero otherwise.
TEST_F(DomesticUpdate, AnInterruptedDownloadIsContinuedOnlyWhileTheServerPublishesTheSameFile) {
    const std::string old_ids = server_copy("DMRIds.dat");
    const std::string new_ids = "4700001\tBA1NEW\tNew\r\n" + old_ids;
    for (const bool published_anew : {false, true}) {
        SCOPED_TRACE(published_anew ? "published anew" : "unchanged");
        rec.boxes.clear();
        rec.questions.clear();
        server->put("etc/DMRIds.dat", old_ids);
        // The link breaks off after 5000 bytes and wget's own retry meets a server error.
        server->set_rules(
            R"({"/etc/DMRIds.dat": {"break_after": 5000, "times": 1, "then": {"status": 500}}})");
        run_update();
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(read_file(hotspot().tmp() / "DMRIds.dat").size(), 5000u);
        // Left by something else (an upload of another file): never continued.
        std::ofstream(hotspot().tmp() / "user.csv", std::ios::binary) << "SPLICED-GARBAGE";
        if (published_anew) {
            server->put("etc/DMRIds.dat", new_ids);
        }
        // Rules and log are reset so the second run succeeds and only its requests count; a
        // repeated GET of one path would overwrite its entry in ranges.
        server->set_rules("{}");
        server->clear_log();
        rec.boxes.clear();
        run_update();
        std::map<std::string, std::string> ranges;
        for (const auto& r : server->requests()) {
            if (r.method == "GET") {
                ranges[r.path] = r.headers.count("range") ? r.headers.at("range") : "";
            }
        }
        EXPECT_EQ(ranges["/etc/DMRIds.dat"], published_anew ? "" : "bytes=5000-");
        // The stray user.csv in /tmp is replaced by a full download, never appended to.
        EXPECT_EQ(ranges["/etc/user.csv"], "");
        EXPECT_TRUE(
            same(read_file(hotspot().etc("DMRIds.dat")), published_anew ? new_ids : old_ids));
        EXPECT_TRUE(same(read_file(hotspot().etc("user.csv")), server_copy("user.csv")));
        // After success no origin marker, resume flag or resume name is left for the next run.
        EXPECT_FALSE(std::filesystem::exists(hotspot().tmp() / ".corvane-DMRIds.dat.origin"));
        EXPECT_FALSE(app->is_resuming);
        EXPECT_TRUE(app->resume_file.empty());
    }
}

// A 404 for stripped.csv alone does not fail the update: the bar still reaches 100 and the restart
// is still offered.
TEST_F(DomesticUpdate, AServerWithoutStrippedCsvStillCompletes) {
    server->set_rules(R"({"/etc/stripped.csv": {"status": 404}})");
    run_update();
    ASSERT_FALSE(rec.progress.empty());
    EXPECT_DOUBLE_EQ(rec.progress.back().value, 100);
    EXPECT_EQ(rec.questions, std::vector<std::string>{"重启设备⑤"});
    // The skipped file keeps its old content, and is locked again.
    EXPECT_EQ(read_file(hotspot().etc("stripped.csv")), "old stripped\n");
    EXPECT_TRUE(is_immutable(hotspot().etc("stripped.csv")));
    EXPECT_TRUE(same(read_file(hotspot().etc("NXDN.csv")), server_copy("NXDN.csv")));
}

// A 404 for the first file ends the run at once: only one GET is made and the live file is
// untouched, though hb1 has already been emptied.
TEST_F(DomesticUpdate, AFailedDownloadOfTheFirstFileEndsTheUpdateWithAMaskedBox) {
    server->set_rules(R"({"/etc/DMRIds.dat": {"status": 404}})");
    run_update();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].title, "失败");
    EXPECT_EQ(rec.boxes[0].text.rfind("数据更新失败: 命令执行失败: wget -O /tmp/DMRIds.dat 服务器\n"
                                      "错误信息: ",
                                      0),
              0u)
        << rec.boxes[0].text;
    EXPECT_EQ(rec.boxes[0].text.find("http://"), std::string::npos);
    EXPECT_EQ(requested_paths(), std::vector<std::string>{"/etc/DMRIds.dat"});
    EXPECT_TRUE(std::filesystem::is_empty(hotspot().mmdvm() / "hb1"));
    EXPECT_TRUE(app->state().update_button.enabled);
    EXPECT_TRUE(rec.questions.empty());
    // Unlike success, failure leaves current_file naming the file that failed.
    EXPECT_EQ(app->current_file, "DMRIds.dat");
    EXPECT_EQ(read_file(hotspot().etc("DMRIds.dat")), "old ids\n");
}

// An address holding a shell separator is refused before hb1 is cleared or any request reaches the
// server.
TEST_F(DomesticUpdate, ABadServerAddressFailsBeforeAnythingIsTouched) {
    dir.write("corvane_config.ini",
              "[Settings]\nskip_warning = true\n\n[Servers]\ndomestic_base = http://x;reboot\n");
    app = make_app();
    login(*app);
    run_update();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "数据更新失败: 国服数据服务器地址无效: 服务器");
    EXPECT_TRUE(std::filesystem::exists(hotspot().mmdvm() / "hb1" / "old.txt"));
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(DomesticUpdate, AWebPageOrAnEmptyBodyIsNeverInstalled) {
    const struct {
        const char* json_body;
        const char* why;
    } cases[] = {
        {R"(\r\n<!DOCTYPE html><html><body>Welcome to the hotel Wi-Fi</body></html>)",
         "内容是网页(HTML)，可能是服务器维护页面或需要先登录的网络"},
        {"", "文件为空"},
    };
    // Each rejected body leaves the old live file locked and its temporary copy in /tmp removed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        rec.boxes.clear();
        // Inside the JSON string the \r\n escapes become a real line break, so the page starts
        // with blank space before its doctype.
        server->set_rules(std::string(R"({"/etc/DMRIds.dat": {"status": 200, "body": ")") +
                          c.json_body + "\"}}");
        run_update();
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, std::string("数据更新失败: DMRIds.dat 不是有效的数据文件（") +
                                         c.why + "），未安装。");
        EXPECT_EQ(read_file(hotspot().etc("DMRIds.dat")), "old ids\n");
        EXPECT_TRUE(is_immutable(hotspot().etc("DMRIds.dat")));
        EXPECT_FALSE(std::filesystem::exists(hotspot().tmp() / "DMRIds.dat"));
    }
}

TEST_F(DomesticUpdate, RestartingClosesTheSessionAfterTheWait) {
    // A slow board: the restart takes longer than the window's short waits allow.
    std::ofstream(hotspot().log_dir() / "systemctl.delay") << "3\n";
    // Answering yes restarts mmdvmhost, after which the app drops the session and shows the orange
    // disconnected status.
    rec.answers = {true};
    run_update();
    // The wait runs on the UI thread's timer, not on a worker.
    EXPECT_TRUE(settle(*app, [&] { return !rec.boxes.empty(); }));
    EXPECT_EQ(hotspot().systemctl_log(), "restart mmdvmhost\n");
    EXPECT_EQ(app->state().login_status.text, "设备已重启，连接已断开");
    EXPECT_EQ(app->state().login_status.colour, Colour::Orange);
    // The state's bar stands at 100 while the last posted progress and the label show 99.
    EXPECT_DOUBLE_EQ(app->state().progress_var, 100);
    EXPECT_EQ(app->state().progress_label.text, "99.00%");
    ASSERT_FALSE(rec.progress.empty());
    EXPECT_DOUBLE_EQ(rec.progress.back().value, 99);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].title, "成功");
    EXPECT_EQ(app->ssh(), nullptr);
    EXPECT_TRUE(app->state().update_button.enabled);
    // Without a session the button answers within the call itself, so the box is there before any
    // settle.
    app->update_all_data();
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.boxes[1].text, "请先登录设备");
    // A new login restores the logged-in state.
    login(*app);
    EXPECT_EQ(app->state().login_status.text, "已登录到 " + hotspot().ip());
}

// The first request is answered no and leaves hb1 and hb2 alone; the second, answered yes, empties
// both without a box and disables the merge button, which then names both data sets as missing.
TEST_F(DomesticUpdate, ClearingTheStagingDirectoriesAsksFirst) {
    const auto mmdvm = hotspot().mmdvm();
    hotspot().put(mmdvm / "hb1" / "a", "1");
    hotspot().put(mmdvm / "hb2" / "b", "2");
    app->ask_clear_remote_dirs();  // answered no
    EXPECT_TRUE(settle(*app));
    EXPECT_EQ(rec.questions, std::vector<std::string>{"清空目录确认"});
    EXPECT_TRUE(std::filesystem::exists(mmdvm / "hb2" / "b"));

    rec.answers = {true};
    app->ask_clear_remote_dirs();
    EXPECT_TRUE(settle(*app));
    EXPECT_TRUE(std::filesystem::is_empty(mmdvm / "hb1"));
    EXPECT_TRUE(std::filesystem::is_empty(mmdvm / "hb2"));
    EXPECT_EQ(app->state().merge_dual_data_button.text, "双服数据合并⑦ (缺少国服数据和缺少BM数据)");
    EXPECT_FALSE(app->state().merge_dual_data_button.enabled);
    EXPECT_TRUE(rec.boxes.empty());

    // Without a session nothing is asked.
    app->set_ssh(nullptr);
    app->ask_clear_remote_dirs();
    EXPECT_EQ(rec.questions.size(), 2u);
}

// The root is left with 8192 bytes, then with room for one more DMRIds.dat. In the first round the
// copy of DMRIds.dat into its hidden .corvane-new file fails; in the second that file is installed
// and user.csv's copy fails. Either way each live file is whole, old or new, and locked.
TEST_F(DomesticUpdate, AFullRootLeavesTheLiveFileOldOrNewWholeAndLocked) {
    hotspot().seed_etc("user.csv", "old users\n", true);
    const std::string ids = server_copy("DMRIds.dat");
    // Too little room for the copy; room for the copy but not for the kept copy beside it.
    for (const bool room_for_one : {false, true}) {
        SCOPED_TRACE(room_for_one ? "room for one copy" : "no room for the copy");
        rec.boxes.clear();
        hotspot().leave_root_free((room_for_one ? ids.size() : 0) + 8192);
        run_update();
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].title, "失败");
        const std::string failed = room_for_one ? "user.csv" : "DMRIds.dat";
        EXPECT_EQ(rec.boxes[0].text.rfind("数据更新失败: 命令执行失败: cp /tmp/" + failed +
                                              " /usr/local/etc/." + failed + ".corvane-new\n",
                                          0),
                  0u)
            << rec.boxes[0].text;
        EXPECT_NE(rec.boxes[0].text.find("No space left on device"), std::string::npos);
        EXPECT_TRUE(same(read_file(hotspot().etc("DMRIds.dat")), room_for_one ? ids : "old ids\n"));
        EXPECT_EQ(read_file(hotspot().etc("user.csv")), "old users\n");
        for (const char* name : {"DMRIds.dat", "user.csv"}) {
            EXPECT_TRUE(is_immutable(hotspot().etc(name))) << name;
        }
        // Neither a half kept copy nor a temporary file is left anywhere.
        for (const auto& folder : {hotspot().etc(""), hotspot().mmdvm() / "hb1"}) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                EXPECT_EQ(entry.path().filename().string().find("corvane"), std::string::npos)
                    << entry.path();
            }
        }
        // In neither round is a kept copy of DMRIds.dat left in hb1.
        EXPECT_FALSE(std::filesystem::exists(hotspot().mmdvm() / "hb1" / "DMRIds.dat"));
    }
}

// The window's update and a command-line update run on the same hotspot at once, and both must
// finish with complete files; the stalls on two downloads make them overlap.
TEST_F(DomesticUpdate, TwoUpdatesAtOnceEachInstallWholeFiles) {
    // Slow downloads, so that a window and a cron job surely meet on the same files.
    server->set_rules(R"({"/etc/DMRIds.dat": {"stall": 1}, "/etc/user.csv": {"stall": 1}})");
    ::setenv("CORVANE_PASSWORD", TestHotspot::kPassword, 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // The command-line run takes its password and configuration folder from the environment and
    // runs in the test folder; all three are restored after the join.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ostringstream out, err;
    int rc = -1;
    // The cron job starts while the window holds the lock of the first file.
    std::thread cron;
    // The thread starts on the first note that the window holds the DMRIds.dat lock; the joinable
    // check keeps a repeated note from starting a second one.
    on_note([&](const std::string& note) {
        if (note == "took the lock /tmp/.corvane-lock-DMRIds.dat" && !cron.joinable()) {
            cron = std::thread([&] {
                rc = cli::run_cli({"--host", hotspot().ip(), "update"}, out, err);
            });
        }
    });
    run_update();
    ASSERT_TRUE(cron.joinable());
    cron.join();
    std::filesystem::current_path(cwd);
    ::unsetenv("CORVANE_PASSWORD");
    ::unsetenv("XDG_CONFIG_HOME");
    // rc is written by the thread and read only after the join.
    EXPECT_EQ(rc, 0) << out.str() << err.str();
    EXPECT_EQ(out.str(), "[完成] 数据更新已完成，部分更改可能需要重启设备后生效\n");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].title, "完成");
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(same(read_file(hotspot().etc(name)), server_copy(name)));
        EXPECT_TRUE(is_immutable(hotspot().etc(name)));
    }
}

// A lock directory left by uid 1000, fresh in the first round and ten minutes old in the second,
// with the wait cut to 1500 ms. A fresh lock fails the run after the wait, shown as 1 second, and
// stays untouched; a stale one is taken over and removed when the update completes.
TEST_F(DomesticUpdate, AnotherProgramsLockIsWaitedForAndAStaleOneTakenOver) {
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale" : "held");
        // Left by another program of the same user: touched now, or ten minutes ago.
        const auto lock = hotspot().tmp() / ".corvane-lock-DMRIds.dat";
        // create_directories does nothing when the first round's lock is still there, so the
        // second round reuses it with new times.
        std::filesystem::create_directories(lock);
        std::ofstream(lock / "owner") << "0123abcd\n";
        const auto when = std::chrono::file_clock::now() - std::chrono::minutes(stale ? 10 : 0);
        for (const auto& p : {lock, lock / "owner"}) {
            std::filesystem::last_write_time(p, when);
            ASSERT_EQ(::chown(p.c_str(), 1000, 1000), 0);
        }
        rec.boxes.clear();
        rec.questions.clear();
        app = make_app(TestHotspot::kPassword, [](CorvaneOptions& o) {
            o.hotspot_lock.wait = std::chrono::milliseconds(1500);
        });
        login(*app);
        run_update();
        ASSERT_EQ(rec.boxes.size(), 1u);
        if (stale) {
            EXPECT_EQ(rec.boxes[0].title, "完成");
            EXPECT_TRUE(same(read_file(hotspot().etc("DMRIds.dat")), server_copy("DMRIds.dat")));
            EXPECT_FALSE(std::filesystem::exists(lock));
        } else {
            EXPECT_EQ(rec.boxes[0].text,
                      "数据更新失败: 设备上的 DMRIds.dat 正由另一个 Corvane "
                      "程序更新（另一个窗口、命令行任务或另一台电脑），等待 1 "
                      "秒后仍未结束。请稍后再试。");
            EXPECT_EQ(read_file(hotspot().etc("DMRIds.dat")), "old ids\n");
            EXPECT_EQ(read_file(lock / "owner"), "0123abcd\n");
        }
    }
}

// Two threads replace the same protected file at once, and each records only steps 0 and 9.
// Matching pairs show that one replacement went from step 0 to step 9 before the other began; the
// 300 ms sleep in the upload gives them time to overlap if they could.
TEST_F(DomesticUpdate, ReplacementsOfTheSameTargetNeverInterleave) {
    std::mutex m;
    std::vector<std::string> events;
    auto replace = [&](const std::string& who) {
        app->replace_protected_file(
            "/usr/local/etc/APRSHosts.txt", kHostListImport,
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                app->execute_ssh_command("echo " + who + " > /tmp/APRSHosts.txt");
            },
            [&](int step) {
                if (step == 0 || step == 9) {
                    std::lock_guard lock(m);
                    events.push_back(who + std::to_string(step));
                }
            });
    };
    std::thread a([&] { replace("a"); });
    std::thread b([&] { replace("b"); });
    a.join();
    b.join();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0][0], events[1][0]);
    EXPECT_EQ(events[2][0], events[3][0]);
    EXPECT_TRUE(is_immutable(hotspot().etc("APRSHosts.txt")));
}

// With --no-restart and no terminal, the command-line update prints its result line to stdout and,
// since --progress is given, plain progress lines to stderr.
TEST_F(DomesticUpdate, TheCommandLineRunsTheUpdateAndTheClearing) {
    ::setenv("CORVANE_PASSWORD", TestHotspot::kPassword, 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ostringstream out, err;
    const int rc =
        cli::run_cli({"--host", hotspot().ip(), "--progress", "update", "--no-restart"}, out, err);
    EXPECT_EQ(rc, 0) << out.str() << err.str();
    EXPECT_EQ(out.str(), "[完成] 数据更新已完成，部分更改可能需要重启设备后生效\n");
    EXPECT_NE(err.str().find("stripped.csv 100.00%\n"), std::string::npos) << err.str();

    // On a terminal the progress is one line drawn again with a bar; --verbose shows each
    // command sent, with its time, and never the password.
    std::ostringstream out_tty, err_tty;
    // The fourth argument marks stderr as a terminal. The bar is 30 characters wide: 12.50% fills
    // 3.75 of them, drawn as 4 #, and 100% fills all 30.
    EXPECT_EQ(cli::run_cli({"--host", hotspot().ip(), "--progress", "--verbose", "update"}, out_tty,
                           err_tty, true),
              0);
    const std::string shown = err_tty.str();
    EXPECT_NE(shown.find("\r\x1b[Kstripped.csv 100.00% [##############################]"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\r\x1b[KDMRIds.dat 12.50% [####--------------------------]"),
              std::string::npos);
    // Each verbose command line ends a bracketed prefix with "] ", and here the URL is shown in
    // full, unlike in failure boxes.
    EXPECT_NE(shown.find("] remote: wget -O /tmp/DMRIds.dat http://10.231.7.1:"),
              std::string::npos);
    EXPECT_NE(shown.find("] remote: chattr +i /usr/local/etc/user.csv\n"), std::string::npos);
    EXPECT_EQ(shown.find(TestHotspot::kPassword), std::string::npos);
    EXPECT_TRUE(same(read_file(hotspot().etc("user.csv")), server_copy("user.csv")));

    std::ostringstream out2, err2;
    // clear --yes empties hb1 with no question and prints the merge button's new text.
    EXPECT_EQ(cli::run_cli({"--host", hotspot().ip(), "clear", "--yes"}, out2, err2), 0);
    EXPECT_EQ(out2.str(), "双服数据合并⑦ (缺少国服数据和缺少BM数据)\n");
    EXPECT_TRUE(std::filesystem::is_empty(hotspot().mmdvm() / "hb1"));

    server->set_rules(R"({"/etc/DMRIds.dat": {"status": 404}})");
    std::ostringstream out3, err3;
    // A failed update exits with 1 and prints the box title in brackets before its text.
    EXPECT_EQ(cli::run_cli({"--host", hotspot().ip(), "update"}, out3, err3), 1);
    EXPECT_EQ(out3.str().rfind("[失败] 数据更新失败: ", 0), 0u) << out3.str();
    std::filesystem::current_path(cwd);
    ::unsetenv("CORVANE_PASSWORD");
    ::unsetenv("XDG_CONFIG_HOME");
}

// A fixture with no shared setup; the test builds its own hotspot, server, settings and app.
class DomesticUpdateWithoutImmutable : public ::testing::Test {};

TEST_F(DomesticUpdateWithoutImmutable, TheLockFailureIsReportedAfterTheCopy) {
    REQUIRE_HOTSPOT();
    // A hotspot built with the second argument true, on which this test expects chattr +i to fail.
    TestHotspot plain(TestHotspot::kPassword, true);
    testing::HttpTestServer server("10.231.7.1");
    for (const char* name : kNames) {
        server.put(std::string("etc/") + name, server_copy(name));
    }
    testing::TempDir dir;
    dir.write("corvane_config.ini", "[Servers]\ndomestic_base = " + server.base_url() + "\n");
    testing::RecordingPort rec;
    CorvaneOptions options;
    options.settings_path = dir / "corvane_config.ini";
    options.known_hosts = dir / "known_hosts";
    auto app = Corvane::create(rec.port(), options);
    app->set_ip_text(plain.ip());
    app->set_password_text(TestHotspot::kPassword);
    app->login();
    // Without settle, the test runs the queue itself until no worker is busy and the button is
    // enabled again, allowing 30 s for login and 60 s for the update.
    ASSERT_TRUE(rec.queue().run_until(
        [&] { return app->busy_workers() == 0 && app->state().login_button.enabled; },
        std::chrono::seconds(30)));
    app->update_all_data();
    ASSERT_TRUE(rec.queue().run_until(
        [&] { return app->busy_workers() == 0 && app->state().update_button.enabled; },
        std::chrono::seconds(60)));
    ASSERT_EQ(rec.boxes.size(), 1u);
    // The copy comes before the lock: the box names chattr +i, yet the live file already holds the
    // server's contents.
    EXPECT_EQ(rec.boxes[0].text.rfind("数据更新失败: 命令执行失败: chattr +i "
                                      "/usr/local/etc/DMRIds.dat\n错误信息: ",
                                      0),
              0u)
        << rec.boxes[0].text;
    EXPECT_TRUE(same(read_file(plain.etc("DMRIds.dat")), server_copy("DMRIds.dat")));
}

}  // namespace
}  // namespace corvane
