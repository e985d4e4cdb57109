/*
 * Keeps two replacements of one file on the hotspot apart with a lock folder created by mkdir over
 * SSH. lock_on_hotspot() tries to create the folder and write a random token into its owner file.
 * When that fails, it reads the lock's age from the hotspot's clock and either takes a stale lock
 * over or polls until the wait runs out. The returned HotspotLock touches the owner file on its
 * own thread, and its destructor removes the folder only while the folder still holds this token.
 * The Corvane must be held by a shared_ptr, because the lock keeps a reference to it.
 */
#include "device/hotspot_lock.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "common/text_lines.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// A token that names this holder: hex digits only, so that it may stand in a command.
std::string new_token() {
    std::random_device rd;
    std::ostringstream s;
    // Lengths vary, because leading zeros are not printed.
    s << std::hex << rd() << rd();
    return s.str();
}

std::optional<int64_t> whole_seconds(std::string_view text) {
    const std::string t = trim(text);
    // At most 18 digits, which std::stoll reads without overflow; blanks around the number are
    // allowed.
    if (t.empty() || t.size() > 18 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoll(t);
}

}  // namespace

std::string hotspot_lock_dir(const ProtectedFile& file) {
    return "/tmp/.corvane-lock-" + file.name;
}

std::optional<int64_t> hotspot_lock_age(std::string_view stat_output, std::string_view now_output) {
    const auto now = whole_seconds(now_output);
    std::optional<int64_t> newest;
    for (const std::string& line : split_lines(stat_output)) {
        if (const auto t = whole_seconds(line)) {
            // Takes the newer of the folder and owner times, since the heartbeat touches only the
            // owner. Example: times 1000 and 1040 with a clock of 1100 give 60. Both times come
            // from the hotspot's clock, so the PC's clock plays no part.
            newest = std::max(newest.value_or(*t), *t);
        }
    }
    if (!now || !newest) {
        return std::nullopt;
    }
    return *now - *newest;
}

HotspotLock::HotspotLock(std::shared_ptr<Corvane> app, ProtectedFile file, std::string token,
                         std::chrono::milliseconds heartbeat)
    : app_(std::move(app)),
      file_(std::move(file)),
      token_(std::move(token)),
      heartbeat_(heartbeat),
      thread_([this] { beat(); }) {}

void HotspotLock::beat() {
    const std::string touch = "touch " + hotspot_lock_dir(file_) + "/owner";
    std::unique_lock lock(mutex_);
    // Returns once stop_ is set; each time-out sends one touch.
    while (!stop_cv_.wait_for(lock, heartbeat_, [this] { return stop_; })) {
        // The mutex is released during the SSH command, so the destructor can set stop_ without
        // waiting for the command to finish.
        lock.unlock();
        try {
            app_->execute_ssh_command(touch, false);
        } catch (const std::exception& e) {
            app_->log("keeping the lock of " + file_.name + " fresh failed: " + e.what());
        }
        lock.lock();
    }
}

HotspotLock::~HotspotLock() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stop_cv_.notify_all();
    // Joined before the release, so no touch runs after the folder is gone.
    thread_.join();
    const std::string dir = hotspot_lock_dir(file_);
    try {
        // Another program may have taken the lock over while this one could not reach the
        // hotspot: remove only our own.
        if (trim(app_->execute_ssh_command("cat " + dir + "/owner 2>/dev/null", false)) == token_) {
            app_->execute_ssh_command("rm -rf " + dir, false);
        }
    } catch (const std::exception& e) {
        app_->log("releasing the lock of " + file_.name + " failed: " + e.what());
    }
}

std::unique_ptr<HotspotLock> Corvane::lock_on_hotspot(const ProtectedFile& file) {
    const std::string dir = hotspot_lock_dir(file);
    const std::string token = new_token();
    const HotspotLockTimes& times = options_.hotspot_lock;
    const auto give_up = Clock::now() + times.wait;
    int vanished = 0;  // looks that found no lock right after "mkdir" failed
    for (;;) {
        try {
            // mkdir fails when the folder exists, so only one contender succeeds. A CommandError
            // from either command lands in the catch.
            execute_ssh_command("mkdir " + dir, true);
            execute_ssh_command("echo " + token + " > " + dir + "/owner", true);
            log("took the lock " + dir);
            return std::make_unique<HotspotLock>(shared_from_this(), file, token, times.heartbeat);
        } catch (const CommandError& taken) {
            // No age means stat printed no time for either path.
            const auto age = hotspot_lock_age(
                execute_ssh_command("stat -c %Y " + dir + " " + dir + "/owner 2>/dev/null", false),
                execute_ssh_command("date +%s", false));
            if (!age) {
                // Released in the meantime, or never there: a failure of its own (a full
                // /tmp, say) when it happens again and again.
                if (++vanished >= 3) {
                    // Three looks in a row without finding a lock rethrow the mkdir failure.
                    throw;
                }
                continue;
            }
            vanished = 0;
            // With the defaults, a lock untouched for more than 120 s is taken over.
            if (*age > times.stale.count()) {
                log("taking over the stale lock " + dir);
                const std::string stale = "/tmp/.corvane-stale-" + file.name + "-" + token;
                try {
                    // mv renames the whole folder in one step, so only one contender wins, and the
                    // token in the new name keeps their targets apart. Either way, the loop tries
                    // mkdir again.
                    execute_ssh_command("mv " + dir + " " + stale, true);
                    execute_ssh_command("rm -rf " + stale, false);
                } catch (const CommandError&) {
                    // Another program took it over first.
                }
                continue;
            }
            // Tested after staleness, so a stale lock is still taken over once the wait has run
            // out.
            if (Clock::now() >= give_up) {
                throw SshError(
                    "设备上的 " + file.name +
                    " 正由另一个 Corvane 程序更新（另一个窗口、命令行任务或另一台电脑），等待 " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(times.wait).count()) +
                    " 秒后仍未结束。请稍后再试。");
            }
            log("waiting for the lock " + dir + " held for " + std::to_string(*age) + " s");
            std::this_thread::sleep_for(times.poll);
        }
    }
}

}  // namespace corvane
