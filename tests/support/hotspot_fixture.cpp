#include "support/hotspot_fixture.h"

namespace corvane::testing {

std::unique_ptr<TestHotspot> HotspotTest::hotspot_;

void HotspotTest::SetUpTestSuite() {
    std::string why;
    if (TestHotspot::available(&why) && !hotspot_) {
        hotspot_ = std::make_unique<TestHotspot>();
    }
}

void HotspotTest::TearDownTestSuite() { hotspot_.reset(); }

void HotspotTest::SetUp() { REQUIRE_HOTSPOT(); }

void HotspotTest::TearDown() {
    // No note and no error text may ever carry the password.
    std::lock_guard lock(notes_mutex);
    for (const std::string& note : notes) {
        EXPECT_EQ(note.find(TestHotspot::kPassword), std::string::npos) << note;
    }
    for (const auto& box : rec.boxes) {
        EXPECT_EQ(box.text.find(TestHotspot::kPassword), std::string::npos) << box.text;
    }
}

std::shared_ptr<Corvane> HotspotTest::make_app(const std::string& password) {
    CorvaneOptions options;
    options.settings_path = dir / "corvane_config.ini";
    options.known_hosts = dir / "known_hosts";
    options.command_timeout = std::chrono::seconds(60);
    options.restart_step = std::chrono::milliseconds(1);
    options.retry_pause = std::chrono::milliseconds(20);
    options.log_sink = [this](const std::string& note) {
        std::lock_guard lock(notes_mutex);
        notes.push_back(note);
    };
    auto app = Corvane::create(rec.port(), options);
    app->set_ip_text(hotspot_->ip());
    app->set_user_text("pi-star");
    app->set_password_text(password);
    return app;
}

bool HotspotTest::settle(Corvane& app, const std::function<bool()>& pred,
                         std::chrono::milliseconds timeout) {
    return rec.queue().run_until([&] { return app.busy_workers() == 0 && pred(); }, timeout);
}

void HotspotTest::login(Corvane& app) {
    app.login();
    EXPECT_TRUE(settle(app, [&] { return app.state().login_button.enabled; }));
}

}  // namespace corvane::testing
