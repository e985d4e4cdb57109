#pragma once

#include <functional>
#include <iosfwd>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/ui_queue.h"
#include "shell/port.h"

namespace corvane::cli {

// The core's port on a terminal: every box is printed as "[title] text" to out, questions
// are answered from the command's flags (no flag: no), and the progress line goes to err
// when asked for. The calling thread plays the UI thread through queue().
class TerminalPort {
  public:
    TerminalPort(std::ostream& out, std::ostream& err);
    ~TerminalPort() { queue_->clear(); }

    Port port();
    UiQueue& queue() { return *queue_; }

    // The answer to the question with this title; questions without one are answered no.
    void answer(const std::string& title, bool yes) { answers_[title] = yes; }
    // What the open and save dialogs answer; an empty save path answers with the dialog's
    // proposed name in the working directory.
    void answer_open(std::string path) { open_path_ = std::move(path); }
    void answer_save(std::string path) { save_path_ = std::move(path); }
    // The key a chooser answers; without one, the chooser is asked as a numbered menu on
    // prompt_in (cancel when there is none).
    void answer_choice(std::string key) { choice_ = std::move(key); }
    void set_prompt_input(std::istream* in) { prompt_in_ = in; }
    // Called whenever the window state changes.
    void on_change(std::function<void()> fn) { on_change_ = std::move(fn); }

    // Whether a box that marks a failed run was shown ("错误", "失败", "合并失败", "下载失败").
    bool failed() const { return failed_; }
    bool window_closed() const { return closed_; }

    // Shows the progress line on err when asked for: on a terminal one line that is drawn
    // again with a bar at every change, elsewhere one line per change.
    void progress_changed(double value, const std::string& text);
    void set_progress(bool on, bool terminal) {
        progress_ = on;
        terminal_ = terminal;
    }
    // One note of the diagnostic log on err, with the time; any thread.
    void log_line(const std::string& note);
    // Ends an updating progress line, so that what follows starts on a line of its own.
    void end_progress_line();

  private:
    std::ostream& out_;
    std::ostream& err_;
    std::shared_ptr<UiQueue> queue_ = std::make_shared<UiQueue>();
    std::map<std::string, bool> answers_;
    bool failed_ = false;
    bool closed_ = false;
    bool progress_ = false;
    bool terminal_ = false;
    bool line_open_ = false;  // an updating progress line is on the terminal; guarded by err_mutex_
    std::mutex err_mutex_;
    std::string open_path_;
    std::string save_path_;
    std::string choice_;
    std::istream* prompt_in_ = nullptr;
    std::function<void()> on_change_;
};

// The progress line as drawn on a terminal: the text, then a bar of 30 cells.
std::string progress_bar_line(double value, const std::string& text);

// A chooser as a numbered menu: the prompt, one line per choice ("1) DMRIds.dat"), "0) 取消";
// reads numbers until a valid one; "cancel" at the end of the input.
std::string ask_choice_on_terminal(const ChooserSpec& form, std::istream& in, std::ostream& out);

}  // namespace corvane::cli
