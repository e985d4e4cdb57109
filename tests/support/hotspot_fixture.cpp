/*
 * Implements the hotspot fixture. SetUp starts a hotspot and requires its root to be read-only.
 * make_app builds a Corvane wired to the RecordingPort, with short timeouts and a log sink that
 * stores each note. settle and login play the recorded UI queue until the workers are idle. notes
 * and the note hook are shared between worker threads and the test thread under notes_mutex.
 * TearDown checks every note and every box for the password.
 */
#include "support/hotspot_fixture.h"

#include <algorithm>
#include <iostream>

namespace corvane::testing {

void HotspotTest::SetUp() {
    REQUIRE_HOTSPOT();
    hotspot_ = std::make_unique<TestHotspot>();
    ASSERT_FALSE(hotspot_->root_writable());
}

bool HotspotTest::logged(const std::string& text) {
    // Workers may still be appending notes while the test thread calls this, hence the lock.
    std::lock_guard lock(notes_mutex);
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(text) != std::string::npos; });
}

void HotspotTest::on_note(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(notes_mutex);
    note_hook_ = std::move(hook);
}

void HotspotTest::TearDown() {
    // No note and no error text may ever carry the password.
    std::lock_guard lock(notes_mutex);
    if (HasFailure()) {
        // What the operations noted, to see why.
        for (const std::string& note : notes) {
            std::cerr << "  note: " << note << "\n";
        }
        for (const auto& box : rec.boxes) {
            std::cerr << "  box [" << box.title << "] " << box.text << "\n";
        }
    }
    for (const std::string& note : notes) {
        EXPECT_EQ(note.find(TestHotspot::kPassword), std::string::npos) << note;
    }
    for (const auto& box : rec.boxes) {
        EXPECT_EQ(box.text.find(TestHotspot::kPassword), std::string::npos) << box.text;
    }
}

std::shared_ptr<Corvane> HotspotTest::make_app(const std::string& password,
                                               const std::function<void(CorvaneOptions&)>& adjust) {
    CorvaneOptions options;
    options.settings_path = dir / "corvane_config.ini";
    options.known_hosts = dir / "known_hosts";
    options.command_timeout = std::chrono::seconds(60);
    options.ui_command_timeout = std::chrono::seconds(2);
    options.restart_step = std::chrono::milliseconds(1);
    options.retry_pause = std::chrono::milliseconds(20);
    // The hook is copied under the lock and called only after the lock is released, so a hook that
    // calls logged() or on_note() cannot deadlock on the non-recursive mutex.
    options.log_sink = [this](const std::string& note) {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(notes_mutex);
            notes.push_back(note);
            hook = note_hook_;
        }
        if (hook) {
            hook(note);
        }
    };
    options.hotspot_lock.poll = std::chrono::milliseconds(100);
    // adjust runs last, so a test can override any of the defaults set above.
    adjust(options);
    auto app = Corvane::create(rec.port(), options);
    app->set_ip_text(hotspot_->ip());
    app->set_user_text("pi-star");
    app->set_password_text(password);
    return app;
}

bool HotspotTest::settle(Corvane& app, const std::function<bool()>& pred,
                         std::chrono::milliseconds timeout) {
    // Returns false if the timeout passes first. Workers must be idle as well as pred true, so a
    // state that holds while a worker still runs does not count.
    return rec.queue().run_until([&] { return app.busy_workers() == 0 && pred(); }, timeout);
}

void HotspotTest::login(Corvane& app) {
    app.login();
    EXPECT_TRUE(settle(app, [&] { return app.state().login_button.enabled; }));
}

}  // namespace corvane::testing
