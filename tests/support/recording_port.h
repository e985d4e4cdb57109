#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/ui_queue.h"
#include "shell/port.h"

namespace corvane::testing {

// A front end for tests: records every box and question, answers questions from a script,
// and lets the test play the UI thread through queue().
class RecordingPort {
  public:
    struct Box {
        MessageKind kind;
        std::string title;
        std::string text;
    };

    ~RecordingPort() { queue_->clear(); }

    Port port();
    UiQueue& queue() { return *queue_; }

    // Every update_progress: its value and the label text it produced.
    struct Progress {
        double value;
        std::string label;
    };
    std::vector<Progress> progress;

    std::vector<Box> boxes;
    std::vector<std::string> questions;  // titles, in order asked
    std::deque<bool> answers;            // answers to the next questions; none left: no
    // Answers of the open and save dialogs and of the choosers (none left: cancel), and
    // what each one was asked.
    std::deque<std::string> open_answers;
    std::deque<std::string> save_answers;
    std::deque<std::string> choices;
    std::vector<FileDialogSpec> dialogs;
    std::vector<ChooserSpec> choosers;
    int state_changes = 0;
    bool window_closed = false;

  private:
    std::shared_ptr<UiQueue> queue_ = std::make_shared<UiQueue>();
};

}  // namespace corvane::testing
