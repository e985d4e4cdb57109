/*
 * Maps the core's Port callbacks onto a terminal. Boxes print to out, while questions, file
 * dialogs and choosers are answered from values set before the run. Progress and log notes go to
 * err under err_mutex_. Posted calls go to a UiQueue that the calling thread drains, captured by
 * shared pointer, while every other callback captures this.
 */
#include "cli/terminal_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <vector>

namespace corvane::cli {

TerminalPort::TerminalPort(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

Port TerminalPort::port() {
    Port p;
    p.post = [queue = queue_](std::function<void()> call) { queue->post(std::move(call)); };
    p.post_delayed = [queue = queue_](std::chrono::milliseconds delay, std::function<void()> call) {
        queue->post_after(delay, std::move(call));
    };
    p.show_message = [this](MessageKind, const std::string& title, const std::string& text) {
        // The progress line is ended first, so the box does not share the bar's line.
        end_progress_line();
        out_ << "[" << title << "] " << text << std::endl;
        // Only these titles set failed_, which exit_status turns into 1; other boxes are only
        // printed.
        if (title == "错误" || title == "失败" || title == "合并失败" || title == "下载失败") {
            failed_ = true;
        }
    };
    p.ask_yes_no = [this](const std::string& title, const std::string&) {
        const auto it = answers_.find(title);
        return it != answers_.end() && it->second;
    };
    p.close_main_window = [this] { closed_ = true; };
    p.state_changed = [this] {
        if (on_change_) {
            on_change_();
        }
    };
    p.open_file = [this](const FileDialogSpec&) { return open_path_; };
    p.save_file = [this](const FileDialogSpec& form) {
        return save_path_.empty() ? form.initial_name : save_path_;
    };
    p.choose = [this](const ChooserSpec& form) -> std::string {
        if (!choice_.empty()) {
            return choice_;
        }
        // A preset key wins, then the menu on prompt_in, otherwise "cancel".
        return prompt_in_ != nullptr ? ask_choice_on_terminal(form, *prompt_in_, out_) : "cancel";
    };
    p.progress_changed = [this](double value, const std::string& label) {
        progress_changed(value, label);
    };
    return p;
}

std::string ask_choice_on_terminal(const ChooserSpec& form, std::istream& in, std::ostream& out) {
    std::vector<const ChooserSpec::Button*> choices;
    out << form.prompt << "\n";
    for (const auto& row : form.rows) {
        for (const auto& button : row) {
            choices.push_back(&button);
            // choices.size() after push_back is the 1-based number printed, so answer n maps to
            // choices[n-1].
            out << "  " << choices.size() << ") " << button.text << "\n";
        }
    }
    out << "  0) 取消\n";
    std::string line;
    for (;;) {
        out << "> " << std::flush;
        if (!std::getline(in, line)) {
            return "cancel";
        }
        if (line == "0") {
            return "cancel";
        }
        for (size_t i = 0; i < choices.size(); ++i) {
            // The input must equal the number's text exactly; " 2" or "02" matches nothing, and
            // the prompt repeats.
            if (line == std::to_string(i + 1)) {
                return choices[i]->key;
            }
        }
    }
}

std::string progress_bar_line(double value, const std::string& text) {
    constexpr int kCells = 30;
    // value is a percentage, and adding 0.5 rounds to the nearest cell: 50 gives 15.5, so 15 '#'
    // and 15 '-'. The clamp keeps values below 0 or above 100 within the bar.
    const int filled = std::clamp(static_cast<int>(value / 100.0 * kCells + 0.5), 0, kCells);
    return text + " [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kCells - filled), '-') + "]";
}

void TerminalPort::progress_changed(double value, const std::string& text) {
    if (!progress_) {
        return;
    }
    std::lock_guard lock(err_mutex_);
    // Off a terminal, each change is a line of its own, so line_open_ stays false.
    if (terminal_) {
        // Back to the start of the line, clear it, draw it again.
        err_ << "\r\x1b[K" << progress_bar_line(value, text) << std::flush;
        line_open_ = true;
    } else {
        err_ << text << std::endl;
    }
}

void TerminalPort::end_progress_line() {
    std::lock_guard lock(err_mutex_);
    if (line_open_) {
        err_ << "\n" << std::flush;
        line_open_ = false;
    }
}

void TerminalPort::log_line(const std::string& note) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // These are the milliseconds within the current second, used for the stamp's fraction.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    std::lock_guard lock(err_mutex_);
    // The open progress line is cleared rather than ended, so the note takes its place on the
    // terminal.
    if (line_open_) {
        err_ << "\r\x1b[K";  // the progress line is drawn again at its next change
        line_open_ = false;
    }
    err_ << "[" << stamp << "] " << note << std::endl;
}

}  // namespace corvane::cli
