// Button 7: merges the same-named files of hb2 (foreign) and hb1 (domestic) into "up".
#include <set>
#include <sstream>
#include <system_error>

#include "common/text_lines.h"
#include "merge/local_name.h"
#include "merge/merge_engine.h"
#include "merge/merge_folders.h"
#include "session/sftp_channel.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// Trimming the whole listing first removes the final newline, so no empty name follows the last
// one.
std::vector<std::string> listed_names(const std::string& listing) {
    std::vector<std::string> names;
    std::istringstream lines(trim(listing));
    std::string name;
    while (std::getline(lines, name, '\n')) {
        names.push_back(name);
    }
    return names;
}

}  // namespace

void Corvane::merge_dual_data() {
    // When session_guard fails, this returns before the button is disabled.
    if (!session_guard()) {
        return;
    }
    // The button stays disabled until the last UI task of perform_dual_data_merge re-enables it.
    state_.merge_dual_data_button.enabled = false;
    changed();
    start_worker([self = shared_from_this()] { self->perform_dual_data_merge(); });
}

void Corvane::perform_dual_data_merge() {
    // Every change this worker makes to Corvane goes through post. The function runs on the UI
    // thread with a shared pointer that keeps the object alive.
    auto post = [this](std::function<void(Corvane&)> fn) {
        post_to_ui([self = shared_from_this(), fn = std::move(fn)] { fn(*self); });
    };
    // notice shows an information message and sets progress to 100, ending the merge without an
    // error.
    auto notice = [&](const std::string& text) {
        post([text](Corvane& c) { c.show_message(MessageKind::Information, "提示", text); });
        post([](Corvane& c) { c.update_progress(100); });
    };
    try {
        post([](Corvane& c) { c.update_progress(0); });
        const MergeFolders folders =
            make_merge_folders(options_.program_dir, options_.merge_out_dir);
        const auto& temp_dir = folders.temp;
        const auto& up_dir = folders.up;
        log("merged files go to " + up_dir.string());
        remount_root_writable();
        // Both source folders are created first, so a server whose data was never downloaded lists
        // as empty and gets the notice below.
        execute_ssh_command_with_sudo("mkdir -p /home/mmdvm/hb1/ /home/mmdvm/hb2/", false);
        // File names may be in any encoding: one that is not UTF-8 is named in its own box.
        const std::string domestic = execute_ssh_command_raw("ls /home/mmdvm/hb1/ 2>/dev/null");
        const std::string foreign = execute_ssh_command_raw("ls /home/mmdvm/hb2/ 2>/dev/null");
        if (trim(domestic).empty()) {
            notice("国服数据目录为空，请先执行国服数据下载。");
        } else if (trim(foreign).empty()) {
            notice("BM数据目录为空，请先执行BM数据下载。");
        } else {
            // Common names keep the order of the domestic listing. seen drops a name repeated
            // there, so each name is merged once.
            const auto foreign_names = listed_names(foreign);
            const std::set<std::string> foreign_set(foreign_names.begin(), foreign_names.end());
            std::vector<std::string> common;
            std::set<std::string> seen;
            for (const std::string& name : listed_names(domestic)) {
                if (foreign_set.count(name) != 0 && seen.insert(name).second) {
                    common.push_back(name);
                }
            }
            if (common.empty()) {
                notice("没有找到同名文件进行合并。");
            } else {
                SftpChannel sftp(ssh(), options_.command_timeout);
                const double total = static_cast<double>(common.size());
                // index starts at 1 so that progress reaches exactly 100 after the last file; four
                // files post 25, 50, 75 and 100.
                for (size_t index = 1; index <= common.size(); ++index) {
                    const std::string& name = common[index - 1];
                    post([name = printable_name(name)](Corvane& c) {
                        c.current_file = "合并 " + name;
                    });
                    // An error in one file is logged and shown, its progress step is not posted,
                    // and the loop goes on with the next name.
                    try {
                        // A name that cannot become a local file is rejected before anything is
                        // downloaded.
                        if (const std::string why = unsafe_local_name(name); !why.empty()) {
                            throw SshError(why + "，已跳过");
                        }
                        // The prefixes keep the two downloaded copies of one name apart in the
                        // temp folder.
                        const auto foreign_copy = temp_dir / ("file1_" + name);
                        const auto domestic_copy = temp_dir / ("file2_" + name);
                        sftp.get("/home/mmdvm/hb2/" + name, foreign_copy);
                        sftp.get("/home/mmdvm/hb1/" + name, domestic_copy);
                        const MergedText merged = merge_files(foreign_copy, domestic_copy, name);
                        try {
                            // Write errors are rethrown as SshError, so the per-file handler
                            // reports them like any other failure.
                            write_file_atomically(up_dir / name, merged.view());
                        } catch (const std::system_error& e) {
                            throw SshError(std::string("写入合并文件时出现IO错误: ") + e.what());
                        } catch (const std::exception& e) {
                            throw SshError(std::string("写入合并文件时出现未知错误: ") + e.what());
                        }
                        std::error_code ec;
                        // The domestic copy is removed only when removing the foreign one
                        // succeeded; removal errors are not reported.
                        if (std::filesystem::remove(foreign_copy, ec); !ec) {
                            std::filesystem::remove(domestic_copy, ec);
                        }
                        const double value = static_cast<double>(index) / total * 100.0;
                        post([value](Corvane& c) { c.update_progress(value); });
                    } catch (const std::exception& e) {
                        const std::string text =
                            "合并文件 " + printable_name(name) + " 时出错:\n" + e.what();
                        log(text);
                        post([text](Corvane& c) {
                            c.show_message(MessageKind::Error, "合并失败", text);
                        });
                    }
                }
                sftp.close();
                const std::string done = "双服数据合并完成！\n合并后的文件已保存到:\n" +
                                         std::filesystem::absolute(up_dir).string() +
                                         "\n\n请检查该目录确认文件是否存在。";
                post([](Corvane& c) { c.update_progress(100); });
                post([](Corvane& c) { c.current_file.clear(); });
                post(
                    [done](Corvane& c) { c.show_message(MessageKind::Information, "成功", done); });
                // This question follows only a run that found at least one common name.
                post([](Corvane& c) { c.ask_clear_remote_dirs(); });
            }
        }
    } catch (const std::exception& e) {
        const std::string text = std::string("双服数据合并失败:\n") + e.what();
        log(text);
        post([text](Corvane& c) { c.show_message(MessageKind::Error, "失败", text); });
    }
    // These two tasks are posted on every path, including after a notice or an error.
    post([](Corvane& c) { c.current_file.clear(); });
    post([](Corvane& c) { c.state_.merge_dual_data_button.enabled = true; });
}

}  // namespace corvane
