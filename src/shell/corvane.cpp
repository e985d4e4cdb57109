/*
 * Builds the application object's starting window state and its two lists of data files, and
 * routes everything meant for a front end through the optional Port callbacks. Workers reach the
 * UI thread through post_to_ui. Its queued calls hold a shared_ptr to the object, so the object
 * outlives them, and each call ends with changed() so the front end redraws. ask_on_ui_thread lets
 * a worker block until a value computed on the UI thread comes back, or an empty one if the call
 * is dropped. The password is also kept as a mutex-guarded copy for threads other than the UI
 * thread.
 */
#include "shell/corvane.h"

#include "common/program_dir.h"
#include "common/progress_text.h"

#include <future>

namespace corvane {

std::filesystem::path CorvaneOptions::ProgramDir() { return corvane::program_dir(); }

std::shared_ptr<Corvane> Corvane::create(Port port, CorvaneOptions options) {
    // The constructor is private, which std::make_shared cannot reach, so the object is created
    // with new. It must be owned by a shared_ptr from the start, because the posting methods call
    // shared_from_this.
    return std::shared_ptr<Corvane>(new Corvane(std::move(port), std::move(options)));
}

Corvane::Corvane(Port port, CorvaneOptions options)
    : port_(std::move(port)), options_(std::move(options)) {
    show_warning();
    state_.title = std::string("Corvane v") + VERSION;
    is_resuming = false;
    resume_file.clear();
    current_file.clear();
    scan_running = false;
    build_controls();
    // Goes through set_password_text so the entry and the thread-shared copy start out equal.
    if (default_password_) {
        set_password_text(*default_password_);
    }
    servers_ = ServerAddresses::from_settings(settings_);
    // Each foreign file gets two sources: the mirror URL first, then the registry's /static URL.
    download_files = {
        {"DMRIds.dat",
         {servers_.mirror_base + "/DMRIds.dat", servers_.registry_base + "/static/dmrid.dat"}},
        {"user.csv",
         {servers_.mirror_base + "/user.csv", servers_.registry_base + "/static/user.csv"}},
    };
    // Each name maps a domestic source to the same name on the hotspot. For example, NXDN.csv goes
    // from domestic_base + "/etc/NXDN.csv" to "/usr/local/etc/NXDN.csv".
    for (const char* name : {"DMRIds.dat", "user.csv", "NXDN.csv", "stripped.csv"}) {
        files_to_update.push_back(
            {name, servers_.domestic_base + "/etc/" + name, "/usr/local/etc/" + std::string(name)});
    }
}

void Corvane::build_controls() {
    state_.scan_button = {"开始扫描①", true, Colour::Default};
    state_.scan_status = {"等待扫描...", true, Colour::Default};
    state_.devices.clear();
    state_.ip_entry = {"", true, Colour::Default};
    state_.user_entry = {"pi-star", true, Colour::Default};
    state_.pass_entry = {"", true, Colour::Default};
    state_.login_button = {"登录③", true, Colour::Default};
    state_.login_status = {"未登录", true, Colour::Default};
    state_.update_button = {"国服数据下载④", false, Colour::Default};
    state_.bm_download_button = {"BM数据下载⑥", false, Colour::Default};
    state_.merge_dual_data_button = {"双服数据合并⑦", false, Colour::Default};
    state_.export_button = {"导出联系人⑧", false, Colour::Default};
    state_.import_hosts_button = {"导入主机文件⑨", false, Colour::Default};
    state_.progress_var = 0.0;
    state_.progress_label = {"0.00%", true, Colour::Default};
}

void Corvane::update_progress(double value) {
    state_.progress_var = value;
    // The label is derived from the value together with the current and resumed file fields. Front
    // ends without a progress_changed callback still learn of it through changed().
    state_.progress_label.text = progress_label_text(current_file, is_resuming, resume_file, value);
    if (port_.progress_changed) {
        port_.progress_changed(value, state_.progress_label.text);
    }
    changed();
}

void Corvane::set_progress_var(double value) {
    state_.progress_var = value;
    changed();
}

void Corvane::log(const std::string& message) const {
    if (options_.log_sink) {
        options_.log_sink(message);
    }
}

void Corvane::post_to_ui(std::function<void()> call) {
    // With no post callback the call is simply destroyed. For ask_on_ui_thread, that destroys the
    // captured AnswerSlot, which answers empty.
    if (!port_.post) {
        return;
    }
    port_.post([self = shared_from_this(), call = std::move(call)] {
        call();
        self->changed();
    });
}

void Corvane::post_to_ui_after(std::chrono::milliseconds delay, std::function<void()> call) {
    // Without a delayed-post callback the call is queued at once, and the delay is lost.
    if (!port_.post_delayed) {
        post_to_ui(std::move(call));
        return;
    }
    port_.post_delayed(delay, [self = shared_from_this(), call = std::move(call)] {
        call();
        self->changed();
    });
}

namespace {

// The answer of a question put to the UI thread. A call dropped unanswered (the window went
// away) answers with empty text, so the worker that waits is never stranded.
class AnswerSlot {
  public:
    std::future<std::string> future() { return promise_.get_future(); }
    void set(std::string value) {
        // The destructor calls set as well, and a second set_value on a promise throws
        // std::future_error. The flag keeps only the first answer.
        if (!set_) {
            set_ = true;
            promise_.set_value(std::move(value));
        }
    }
    ~AnswerSlot() { set({}); }

  private:
    std::promise<std::string> promise_;
    bool set_ = false;
};

}  // namespace

std::string Corvane::ask_on_ui_thread(std::function<std::string(Corvane&)> ask) {
    auto slot = std::make_shared<AnswerSlot>();
    auto answer = slot->future();
    post_to_ui([self = shared_from_this(), slot, ask = std::move(ask)] { slot->set(ask(*self)); });
    // If this frame kept its reference, a dropped call would never destroy the slot. get() would
    // then wait forever instead of receiving the empty answer.
    slot.reset();  // from here on only the posted call holds it
    return answer.get();
}

void Corvane::set_ip_text(const std::string& text) { state_.ip_entry.text = text; }

void Corvane::set_user_text(const std::string& text) { state_.user_entry.text = text; }

// The entry text is for drawing. The locked copy is what workers read through current_password().
void Corvane::set_password_text(const std::string& text) {
    state_.pass_entry.text = text;
    std::lock_guard lock(password_mutex_);
    current_password_ = text;
}

std::string Corvane::current_password() const {
    std::lock_guard lock(password_mutex_);
    return current_password_;
}

void Corvane::changed() {
    if (port_.state_changed) {
        port_.state_changed();
    }
}

void Corvane::show_message(MessageKind kind, const std::string& title, const std::string& text) {
    // The front end is told of pending changes before the box is shown.
    changed();
    if (port_.show_message) {
        port_.show_message(kind, title, text);
    }
}

bool Corvane::ask_yes_no(const std::string& title, const std::string& text) {
    changed();
    // Short-circuits to false when no yes/no callback exists.
    return port_.ask_yes_no && port_.ask_yes_no(title, text);
}

}  // namespace corvane
