#include "cli/terminal_port.h"

#include <ostream>

namespace corvane::cli {

TerminalPort::TerminalPort(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

Port TerminalPort::port() {
    Port p;
    p.post = [queue = queue_](std::function<void()> call) { queue->post(std::move(call)); };
    p.post_delayed = [queue = queue_](std::chrono::milliseconds delay, std::function<void()> call) {
        queue->post_after(delay, std::move(call));
    };
    p.show_message = [this](MessageKind, const std::string& title, const std::string& text) {
        out_ << "[" << title << "] " << text << std::endl;
        if (title == "错误" || title == "失败" || title == "合并失败" || title == "下载失败") {
            failed_ = true;
        }
    };
    p.ask_yes_no = [this](const std::string& title, const std::string&) {
        const auto it = answers_.find(title);
        return it != answers_.end() && it->second;
    };
    p.close_main_window = [this] { closed_ = true; };
    p.progress_changed = [this](double, const std::string& label) { progress_changed(label); };
    return p;
}

void TerminalPort::progress_changed(const std::string& text) {
    if (progress_) {
        err_ << text << std::endl;
    }
}

}  // namespace corvane::cli
