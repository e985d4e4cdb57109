#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/settings_file.h"
#include "shell/port.h"
#include "shell/window_state.h"

namespace corvane {

struct CorvaneOptions {
    // The settings file, by default "corvane_config.ini" in the working directory.
    std::filesystem::path settings_path = "corvane_config.ini";
    // Where the diagnostic notes of log() go; by default nowhere.
    std::function<void(const std::string&)> log_sink;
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

    // Progress-line fields, changed by workers through post_to_ui.
    std::string current_file;
    bool is_resuming = false;
    std::string resume_file;
    bool scan_running = false;

  private:
    Corvane(Port port, CorvaneOptions options);

    void build_controls();
    void changed();
    void show_message(MessageKind kind, const std::string& title, const std::string& text);

    Port port_;
    CorvaneOptions options_;
    WindowState state_;

    SettingsFile settings_;
    std::optional<std::string> default_password_;

    mutable std::mutex password_mutex_;
    std::string current_password_;
};

}  // namespace corvane
