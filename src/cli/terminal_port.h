#pragma once

#include <iosfwd>
#include <map>
#include <memory>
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

    // Whether a box that marks a failed run was shown ("错误", "失败", "合并失败", "下载失败").
    bool failed() const { return failed_; }
    bool window_closed() const { return closed_; }

    // Prints the progress line to err, once per update, when asked for.
    void progress_changed(const std::string& text);
    void set_progress_enabled(bool on) { progress_ = on; }

  private:
    std::ostream& out_;
    std::ostream& err_;
    std::shared_ptr<UiQueue> queue_ = std::make_shared<UiQueue>();
    std::map<std::string, bool> answers_;
    bool failed_ = false;
    bool closed_ = false;
    bool progress_ = false;
};

}  // namespace corvane::cli
