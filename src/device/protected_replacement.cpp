// Replacing a protected data file: remount, unlock, open up, stage, copy, keep, lock.
#include "device/hotspot_lock.h"
#include "device/protected_file.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {

void Corvane::replace_protected_file(const std::string& target, const ReplaceVariant& variant,
                                     const std::function<void()>& stage,
                                     const std::function<void(int step)>& progress) {
    const auto file = protected_file(target.substr(target.rfind('/') + 1));
    if (!file || file->target != target) {
        throw SshError("不是受保护的数据文件: " + target);
    }
    // Two replacements of one file never interleave, wherever they come from.
    const auto lock = lock_on_hotspot(*file);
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
    try {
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
        // A long staging step may have met the hotspot's hourly read-only remount.
        remount_root_writable();
        install_staged_copy(*file);
        progress(7);
        keep_staged_copy(*file);
        progress(8);
        execute_ssh_command_with_sudo("chattr +i " + target, true);
        progress(9);
    } catch (const std::exception&) {
        // Whatever failed, the live file is never left open to everyone.
        try {
            remount_root_writable();
            execute_ssh_command_with_sudo("chattr +i " + target, false);
        } catch (const std::exception& e) {
            log("locking " + target + " again failed: " + e.what());
        }
        throw;
    }
}

void Corvane::install_staged_copy(const ProtectedFile& file) {
    // The live file is replaced by a rename in its own folder, so that it is always either
    // the old file or the new one, whole: a full disk or a cut link during the copy leaves
    // only the temporary file, which goes.
    const std::string next = "/usr/local/etc/." + file.name + ".corvane-new";
    try {
        execute_ssh_command_with_sudo("cp " + file.staged() + " " + next, true);
        // The new file takes over the target's mode and owner, as a copy over it would.
        execute_ssh_command_with_sudo("chmod --reference=" + file.target + " " + next, false);
        execute_ssh_command_with_sudo("chown --reference=" + file.target + " " + next, false);
        execute_ssh_command_with_sudo("mv -f " + next + " " + file.target, true);
    } catch (const std::exception&) {
        try {
            execute_ssh_command_with_sudo("rm -f " + next, false);
        } catch (const std::exception& e) {
            log("removing " + next + " failed: " + e.what());
        }
        throw;
    }
}

void Corvane::keep_staged_copy(const ProtectedFile& file) {
    // Moving out of /tmp copies across file systems: the copy goes to a name that "ls" does
    // not list and gets its own name only when whole, so a merge never reads half a file.
    const std::string part = "/home/mmdvm/hb1/." + file.name + ".corvane-new";
    execute_ssh_command_with_sudo("mkdir -p /home/mmdvm/hb1", false);
    try {
        execute_ssh_command_with_sudo("mv " + file.staged() + " " + part, true);
        execute_ssh_command_with_sudo("mv -f " + part + " /home/mmdvm/hb1/" + file.name, true);
    } catch (const CommandError& e) {
        log("keeping " + file.name + " in hb1 failed: " + e.what());
        execute_ssh_command_with_sudo("rm -f " + part, false);
    }
}

}  // namespace corvane
