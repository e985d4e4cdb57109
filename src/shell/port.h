#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

enum class MessageKind { Information, Error };

// A native open or save dialog. Filters are (label, patterns separated by blanks), in order.
struct FileDialogSpec {
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;
    std::string default_extension;  // ".txt"
    std::string initial_folder;     // empty: the platform's default
    std::string initial_name;       // save dialogs only
};

// A small modal chooser above the main window: a prompt, rows of buttons, then "取消" on a
// line of its own. Its answer is the key of the button pressed; "cancel" for "取消" and for
// the window's close box.
struct ChooserSpec {
    struct Button {
        std::string text;
        std::string key;
        int width_chars;
    };
    std::string title;
    int width = 0;
    int height = 0;
    std::string prompt;
    std::vector<std::vector<Button>> rows;
};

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
    // The open and save dialogs; the chosen path, or empty text when cancelled.
    std::function<std::string(const FileDialogSpec&)> open_file;
    std::function<std::string(const FileDialogSpec&)> save_file;
    // A chooser dialog; the key of the choice.
    std::function<std::string(const ChooserSpec&)> choose;
    // The progress line was set (every update_progress, whether or not its text changed).
    std::function<void(double value, const std::string& label)> progress_changed;
    // The window state changed: draw it again.
    std::function<void()> state_changed;
    // Close the main window, which ends the program.
    std::function<void()> close_main_window;
};

}  // namespace corvane
