/*
 * Runs shell commands on the test hotspot through a logged-in app's two runners, the plain one and
 * the sudo one, and checks what each returns or throws. SetUp logs in and requires a live session,
 * so each test starts with one. The tests cover checked and unchecked modes, the password fed to
 * sudo, short commands running from several threads beside a long one, a missing session and a
 * large output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "session/ssh_error.h"
#include "support/hotspot_fixture.h"

namespace corvane {
namespace {

using testing::HotspotTest;
using testing::TestHotspot;

class Runner : public HotspotTest {
  protected:
    void SetUp() override {
        HotspotTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        app = make_app();
        login(*app);
        ASSERT_NE(app->ssh(), nullptr);
    }
    std::shared_ptr<Corvane> app;
};

TEST_F(Runner, CheckedAndUncheckedCommands) {
    // Unchecked, a failing command returns stdout followed by stderr and raises no error.
    EXPECT_EQ(app->execute_ssh_command("echo out; echo err >&2; exit 2", false), "out\nerr\n");
    try {
        // Checked is the default, and a non-zero exit throws CommandError naming the command and
        // quoting stderr.
        app->execute_ssh_command("echo out; echo err >&2; exit 2");
        FAIL() << "no error";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "命令执行失败: echo out; echo err >&2; exit 2\n错误信息: err\n");
    }
    EXPECT_EQ(app->execute_ssh_command("true"), "");
    EXPECT_NE(app->execute_ssh_command("ls /no/such/path", false).find("No such file or directory"),
              std::string::npos);
    // Output that is not UTF-8 fails, checked or not.
    EXPECT_THROW(app->execute_ssh_command("printf '\\377'", false), SshError);
}

TEST_F(Runner, TheElevatedRunnerFeedsTheCurrentPasswordAndKeepsThePrompt) {
    const std::string result = app->execute_ssh_command_with_sudo("id -u");
    // sudo's password prompt comes after the command's own output.
    EXPECT_EQ(result, "0\n[sudo] password for pi-star: ");
    try {
        app->execute_ssh_command_with_sudo("ls /no/such/path");
        FAIL() << "no error";
    } catch (const CommandError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind(
                      "命令执行失败: ls /no/such/path\n错误信息: [sudo] password for pi-star: ", 0),
                  0u)
            << text;
    }
}

TEST_F(Runner, APasswordEditedAfterLoginIsUsedAndARefusedOneEndsPromptly) {
    // The new text is read at each call, not saved at login.
    app->set_password_text("not-the-password");
    const auto start = std::chrono::steady_clock::now();
    try {
        app->execute_ssh_command_with_sudo("id -u");
        FAIL() << "sudo accepted a wrong password";
    } catch (const CommandError& e) {
        EXPECT_NE(std::string(e.what()).find("incorrect password"), std::string::npos) << e.what();
    }
    // sudo gives up once its input has ended, long before the runner's own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    app->set_password_text(TestHotspot::kPassword);
    EXPECT_EQ(app->execute_ssh_command_with_sudo("id -u", false).substr(0, 2), "0\n");
}

TEST_F(Runner, ShortCommandsFromSeveralThreadsNeverWaitForALongOne) {
    std::atomic<bool> long_done{false};
    // A failure inside a thread is recorded, never thrown out of it.
    auto guarded = [](const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    };
    std::thread slow([&] {
        guarded([&] { EXPECT_EQ(app->execute_ssh_command("sleep 5; echo slow"), "slow\n"); });
        long_done = true;
    });
    // The pause lets the slow command start before the short ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::atomic<int> finished_before_long{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string word = std::to_string(t) + "-" + std::to_string(i);
                guarded([&] { EXPECT_EQ(app->execute_ssh_command("echo " + word), word + "\n"); });
                // A command is counted only while the slow one has not returned; all 20 (4 threads
                // by 5) must count, so none waited behind it.
                if (!long_done) {
                    ++finished_before_long;
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    slow.join();
    EXPECT_EQ(finished_before_long, 20);
}

TEST_F(Runner, WithoutASessionBothRunnersFailAtOnce) {
    // With the session set to null, both runners throw SshError.
    app->set_ssh(nullptr);
    EXPECT_THROW(app->execute_ssh_command("true"), SshError);
    EXPECT_THROW(app->execute_ssh_command_with_sudo("true", false), SshError);
}

TEST_F(Runner, ALargeOutputIsReadWhileTheCommandRuns) {
    // The output is 3,000,000 bytes of the letter a, and all of it must come back.
    const std::string out = app->execute_ssh_command("head -c 3000000 /dev/zero | tr '\\0' a");
    EXPECT_EQ(out.size(), 3000000u);
}

}  // namespace
}  // namespace corvane
