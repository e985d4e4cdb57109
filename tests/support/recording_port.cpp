/*
 * Builds the Port that the application talks to in tests. Posted calls go to the shared UiQueue.
 * Boxes, questions, dialogs, choosers, progress and state changes are recorded in the
 * RecordingPort's public fields, and questions are answered from its scripted deques.
 */
#include "support/recording_port.h"

namespace corvane::testing {

Port RecordingPort::port() {
    Port p;
    // The posting lambdas own a copy of the queue pointer, but the others capture this, so the
    // Port must not be used after the RecordingPort is gone.
    p.post = [queue = queue_](std::function<void()> call) { queue->post(std::move(call)); };
    p.post_delayed = [queue = queue_](std::chrono::milliseconds delay, std::function<void()> call) {
        queue->post_after(delay, std::move(call));
    };
    p.show_message = [this](MessageKind kind, const std::string& title, const std::string& text) {
        boxes.push_back({kind, title, text});
    };
    p.ask_yes_no = [this](const std::string& title, const std::string&) {
        questions.push_back(title);
        // Scripted answers are used in order. For example, answers {true} answers the first
        // question yes and every later one no.
        if (answers.empty()) {
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    };
    // Pops the next scripted string, or returns none once the script is used up: an empty path for
    // the file dialogs, cancel for the choosers.
    auto next = [](std::deque<std::string>& queue, const std::string& none) {
        if (queue.empty()) {
            return none;
        }
        std::string answer = queue.front();
        queue.pop_front();
        return answer;
    };
    p.open_file = [this, next](const FileDialogSpec& form) {
        dialogs.push_back(form);
        return next(open_answers, "");
    };
    p.save_file = [this, next](const FileDialogSpec& form) {
        dialogs.push_back(form);
        return next(save_answers, "");
    };
    p.choose = [this, next](const ChooserSpec& form) {
        choosers.push_back(form);
        return next(choices, "cancel");
    };
    p.state_changed = [this] { ++state_changes; };
    p.progress_changed = [this](double value, const std::string& label) {
        progress.push_back({value, label});
    };
    p.close_main_window = [this] { window_closed = true; };
    return p;
}

}  // namespace corvane::testing
