#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace corvane {

enum class MessageKind { Information, Error };

// How the core reaches its front end (the Qt window, the terminal, or a test's recorder).
// Every member but post is called on the UI thread only.
struct Port {
    // Queues a call for the UI thread; calls run in the order posted. Safe from any thread.
    // A front end that has gone away drops the call.
    std::function<void(std::function<void()>)> post;
    // Queues a call for the UI thread after a delay; called on the UI thread only.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> post_delayed;
    // A modal message box; returns when it has been closed.
    std::function<void(MessageKind, const std::string& title, const std::string& text)>
        show_message;
    // A modal yes/no question; true for yes.
    std::function<bool(const std::string& title, const std::string& text)> ask_yes_no;
    // The progress line was set (every update_progress, whether or not its text changed).
    std::function<void(double value, const std::string& label)> progress_changed;
    // The window state changed: draw it again.
    std::function<void()> state_changed;
    // Close the main window, which ends the program.
    std::function<void()> close_main_window;
};

}  // namespace corvane
