#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "acquire/range_reply.h"
#include "common/server_addresses.h"
#include "common/settings_file.h"
#include "device/hotspot_lock.h"
#include "device/protected_file.h"
#include "device/replace_variant.h"
#include "session/ssh_session.h"
#include "shell/port.h"
#include "shell/window_state.h"

namespace corvane {

class SftpChannel;

struct CorvaneOptions {
    // The settings file, by default "corvane_config.ini" in the working directory.
    std::filesystem::path settings_path = "corvane_config.ini";
    // Where the diagnostic notes of log() go; by default nowhere. Called from any thread.
    std::function<void(const std::string&)> log_sink;
    // The store of host keys trusted on first use.
    std::filesystem::path known_hosts = KnownHostsPath();
    // Longest time a remote command may run; the link itself is watched by keep-alives.
    std::chrono::milliseconds command_timeout{30 * 60 * 1000};
    // Longest wait of the few elevated commands that the UI thread itself runs.
    std::chrono::milliseconds ui_command_timeout{20 * 1000};
    // Longest wait for "systemctl restart mmdvmhost": a slow board's restart fits in it.
    std::chrono::milliseconds restart_command_timeout{60 * 1000};
    // The program folder, which holds "up" and "temp_bm_data".
    std::filesystem::path program_dir = ProgramDir();
    // Where merged files go; empty for "up" in the program folder.
    std::filesystem::path merge_out_dir;
    // The pause before another attempt at the same download source.
    std::chrono::milliseconds retry_pause{2000};
    // The lock on the hotspot that keeps two replacements of one file apart.
    HotspotLockTimes hotspot_lock;
    // The most a downloaded file of unknown size may grow to.
    uint64_t max_download_bytes = uint64_t{1} << 30;
    // Time-out of a download for connecting and for each wait for data.
    std::chrono::seconds http_timeout{120};
    // How long one probe of the LAN scan waits for a connection.
    std::chrono::milliseconds scan_probe_timeout{200};
    // One step of the hundred-step wait after a restart.
    std::chrono::milliseconds restart_step{100};

    static std::filesystem::path KnownHostsPath();
    static std::filesystem::path ProgramDir();
};

// The application object: owns the window's state as data and decides every behaviour.
// Front ends draw state() and forward the user's actions to the handlers below.
// Create it with create(); workers keep it alive while they run.
class Corvane : public std::enable_shared_from_this<Corvane> {
  public:
    static constexpr const char* VERSION = "1.07";

    static std::shared_ptr<Corvane> create(Port port, CorvaneOptions options = {});

    Corvane(const Corvane&) = delete;
    Corvane& operator=(const Corvane&) = delete;

    const WindowState& state() const { return state_; }

    // Progress line (UI thread).
    void update_progress(double value);
    // Moves the bar without touching the label (UI thread).
    void set_progress_var(double value);

    // Diagnostic sink: any thread; shows nothing in the window.
    void log(const std::string& message) const;
    // Queues a call for the UI thread; safe from any thread.
    void post_to_ui(std::function<void()> call);

    // What the user typed into the entries (UI thread).
    void set_ip_text(const std::string& text);
    void set_user_text(const std::string& text);
    void set_password_text(const std::string& text);
    // A copy of the password entry's text, for the elevated runner on any thread.
    std::string current_password() const;

    // Startup notice (UI thread).
    void show_warning();
    void set_notice_ticked(bool ticked);
    void on_confirm();
    void on_window_close();

    // The SSH session: written on the UI thread, read by any thread at the start of each
    // command; a running command keeps its session alive.
    std::shared_ptr<SshSession> ssh() const;
    void set_ssh(std::shared_ptr<SshSession> session);
    std::optional<std::string> connected_ip;

    // Remote command runners (any thread). The result is standard output followed by
    // standard error. A checked command that fails throws CommandError.
    std::string execute_ssh_command(const std::string& command, bool check_output = true);
    std::string execute_ssh_command_with_sudo(const std::string& command, bool check_output = true);
    // The plain runner, unchecked, with the output as bytes: for listings, whose file names
    // may be in any encoding.
    std::string execute_ssh_command_raw(const std::string& command);
    // The hotspot remounts its root file system (with /home) read-only at boot and every
    // hour: every operation sends this, unchecked, before it writes there.
    void remount_root_writable();

    // Login flow and gating (UI thread unless named as a worker).
    void login();
    void ssh_login(std::shared_ptr<SshSession> session, const std::string& ip,
                   const std::string& username, const std::string& password);  // worker
    void login_success(const std::string& ip);
    void login_failed(const std::string& error_msg);
    // Shows "请先登录设备" and answers false when there is no session.
    bool session_guard();
    // The same test, silent.
    bool has_session() const;
    void check_merge_ready_state();
    void _perform_merge_ready_check();  // worker

    // Protected file replacement (worker threads). progress is called with 0 before the first
    // step and with each step's number after it has run.
    void replace_protected_file(const std::string& target, const ReplaceVariant& variant,
                                const std::function<void()>& stage,
                                const std::function<void(int step)>& progress);
    // Holds the lock on the hotspot for replacing file until the result is released; waits a
    // bounded time for another program's replacement of it. Throws SshError.
    std::unique_ptr<HotspotLock> lock_on_hotspot(const ProtectedFile& file);
    // Staged copies in /tmp and the note of what each one is the beginning of.
    std::string staged_origin(const ProtectedFile& file);
    void discard_staged_copy(const ProtectedFile& file);
    // origin: a line of our own making, without quotes or line breaks.
    void note_staged_origin(const ProtectedFile& file, const std::string& origin);
    // The server's reply for url, as the note of a download that begins now.
    void note_published_file(const ProtectedFile& file, const std::string& url);
    void forget_staged_origin(const ProtectedFile& file);

    // Domestic update.
    struct DataFile {
        std::string name;
        std::string url;
        std::string target;
    };
    std::vector<DataFile> files_to_update;
    const ServerAddresses& servers() const { return servers_; }
    void update_all_data();
    void perform_all_updates();  // worker
    void update_failed(const std::string& error);

    // Service restart (UI thread).
    void ask_restart_device();
    void restart_mmdvm_device();

    // Clearing of the staging directories.
    void ask_clear_remote_dirs();
    void _perform_clear_remote_dirs();  // worker

    // Foreign download.
    struct DownloadFile {
        std::string name;
        std::vector<std::string> urls;
    };
    std::vector<DownloadFile> download_files;
    static constexpr int max_retries = 3;
    void download_bm_data();
    void perform_bm_download();  // worker
    // True when the file was saved into hb2.
    bool download_file(const std::string& file_name, const std::vector<std::string>& url_list,
                       int index);  // worker

    // Dual data merge.
    void merge_dual_data();
    void perform_dual_data_merge();  // worker

    // LAN scan (button 1). Each start makes a run with its own stop flag; what a superseded
    // run still posts is dropped.
    struct ScanRun {
        std::atomic<bool> stop{false};
    };
    static constexpr int kScanPoolSize = 50;
    void start_scan();
    void scan_devices(const std::shared_ptr<ScanRun>& run);                              // worker
    std::optional<std::string> check_device(const ScanRun& run, const std::string& ip);  // probe
    void add_device_button(const std::shared_ptr<ScanRun>& run, const std::string& ip);
    void scan_complete(const std::shared_ptr<ScanRun>& run, int device_count);
    void select_device(const std::string& ip);

    // Import (button 9).
    void import_dmr_hosts();
    void perform_all_host_imports();  // worker
    void ask_file_type(const std::string& file_path);
    void import_specific_file(const std::string& file_path);
    void on_choice(const std::string& choice, const std::string& file_path);
    void on_file_choice(const std::string& choice, const std::string& file_path);
    // True when the target now holds the local file or was up to date; false after the
    // operation has posted its own box.
    bool perform_import_hosts(bool is_dmr_hosts, const std::string& custom_file_path);  // worker
    bool perform_specific_file_import(const std::string& local_file_path,
                                      const std::string& target_file_name,
                                      const std::string& target_file_path);  // worker
    void upload_with_resume(SftpChannel& sftp, const std::string& local_path,
                            const std::string& remote_path, uint64_t already_uploaded,
                            uint64_t local_size);
    void import_hosts_failed(const std::string& error_msg, bool is_dmr_hosts);

    // Export (button 8).
    void export_handheld_file();
    void perform_export();  // worker
    // Asks the UI thread for the save dialog; empty when cancelled.
    std::string get_save_file_path();  // worker
    void export_success(const std::string& file_path);
    void export_failed(const std::string& error_msg);

    // Starts fn on a worker thread of its own; the thread is not joined.
    void start_worker(std::function<void()> fn);
    // Workers still running (for front ends that wait for the end of a run).
    int busy_workers() const { return busy_workers_; }

    // Progress-line fields, changed by workers through post_to_ui.
    std::string current_file;
    bool is_resuming = false;
    std::string resume_file;
    bool scan_running = false;

  private:
    Corvane(Port port, CorvaneOptions options);

    void build_controls();
    // Runs ask on the UI thread and waits for its answer; empty when the front end goes away
    // first (the posted call is dropped unanswered).
    std::string ask_on_ui_thread(std::function<std::string(Corvane&)> ask);
    bool import_file(const std::string& local, const ProtectedFile& file,
                     const ReplaceVariant& variant, const std::function<void()>& missing,
                     const std::function<void(const std::string&)>& failed);
    bool target_up_to_date(const std::string& local, const std::string& target);
    void stage_import(const std::string& local, const ProtectedFile& file);
    bool staged_copy_begins(const std::string& local, const ProtectedFile& file,
                            uint64_t staged_size);
    void finish_import(bool imported);
    void install_staged_copy(const ProtectedFile& file);
    void keep_staged_copy(const ProtectedFile& file);
    void stage_download(const DataFile& file);
    // The local copy of a foreign download, and what it is a beginning of.
    struct DownloadCopy {
        std::filesystem::path path;
        CopyIdentity identity;
        void drop();
    };
    struct AttemptResult {
        bool saved = false;
        std::string upload_error;  // set when the attempt failed in its upload
    };
    AttemptResult download_attempt(const std::string& file_name, const std::string& url,
                                   DownloadCopy& copy, int index);
    // One GET into the copy; the failure's text, or empty when the copy is complete.
    std::string fetch_copy(const std::string& url, DownloadCopy& copy, int index);
    void upload_to_hb2(const std::string& file_name, const std::filesystem::path& local, int index);
    void restart_wait_step(std::shared_ptr<SshSession> session, int step);
    void close_after_restart(const std::shared_ptr<SshSession>& session);
    // Elevated commands that the UI thread itself runs, one after another, within one short
    // bound; a failure is only noted in the log and ends the list.
    void try_ui_commands_with_sudo(const std::vector<std::string>& commands);
    std::string run_with_sudo(const std::string& command, bool check_output,
                              Clock::time_point deadline);
    void post_to_ui_after(std::chrono::milliseconds delay, std::function<void()> call);
    void changed();
    void show_message(MessageKind kind, const std::string& title, const std::string& text);
    // A yes/no question; no front end to ask means no.
    bool ask_yes_no(const std::string& title, const std::string& text);

    Port port_;
    CorvaneOptions options_;
    WindowState state_;

    SettingsFile settings_;
    ServerAddresses servers_;
    std::optional<std::string> default_password_;

    std::string run_remote(const std::string& command, const std::string& shown_command,
                           const std::optional<std::string>& input, bool check_output,
                           Clock::time_point deadline, bool decode = true);

    mutable std::mutex password_mutex_;
    std::string current_password_;

    std::shared_ptr<ScanRun> current_scan_;  // UI thread only

    mutable std::mutex ssh_mutex_;
    std::shared_ptr<SshSession> ssh_;

    std::atomic<int> busy_workers_{0};
};

}  // namespace corvane
