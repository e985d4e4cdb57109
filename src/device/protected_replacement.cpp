// Replacing a protected data file: remount, unlock, open up, stage, copy, keep, lock.
#include <map>
#include <memory>
#include <mutex>

#include "device/protected_file.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// Two replacements of the same target never interleave their steps.
std::mutex& replacement_lock(const std::string& target) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    auto& m = locks[target];
    if (!m) {
        m = std::make_unique<std::mutex>();
    }
    return *m;
}

}  // namespace

void Corvane::replace_protected_file(const std::string& target, const ReplaceVariant& variant,
                                     const std::function<void()>& stage,
                                     const std::function<void(int step)>& progress) {
    const auto file = protected_file(target.substr(target.rfind('/') + 1));
    if (!file || file->target != target) {
        throw SshError("不是受保护的数据文件: " + target);
    }
    std::lock_guard serial(replacement_lock(target));
    using Check = ReplaceVariant::ExistenceCheck;
    auto missing = [&] {
        return execute_ssh_command("ls " + target, false).find("No such file or directory") !=
               std::string::npos;
    };
    bool target_missing = false;

    progress(0);
    if (variant.existence_check == Check::BeforeRemount) {
        target_missing = missing();
        progress(1);
    }
    execute_ssh_command_with_sudo("mount -o remount,rw /", true);
    progress(2);
    execute_ssh_command_with_sudo("chattr -i " + target, false);
    progress(3);
    if (variant.existence_check == Check::AfterUnlock) {
        target_missing = missing();
        progress(4);
    }
    if (target_missing) {
        execute_ssh_command_with_sudo("touch " + target, variant.open_up_checked);
    }
    execute_ssh_command_with_sudo("chmod 777 " + target, variant.open_up_checked);
    progress(5);
    stage();
    progress(6);
    execute_ssh_command_with_sudo("cp " + file->staged() + " " + target, true);
    progress(7);
    execute_ssh_command_with_sudo("mkdir -p /home/mmdvm/hb1", false);
    execute_ssh_command_with_sudo("mv " + file->staged() + " /home/mmdvm/hb1/", false);
    progress(8);
    execute_ssh_command_with_sudo("chattr +i " + target, true);
    progress(9);
}

}  // namespace corvane
