/*
 * Drives the Qt main window end to end. Each test opens a MainWindow on settings kept in a fresh
 * temporary folder, finds its widgets by object name, and checks that clicks, typing and calls
 * posted from worker threads reach the Corvane core and come back to the widgets. The fixture's
 * open() decides whether the startup notice appears by writing, or not writing, the settings file
 * before the window is built. The last tests cover the notice's modal dialog and calls that are
 * posted after the window has been destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <thread>

#include "app/main_window.h"
#include "shell/corvane.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    // Unless the notice is wanted, a settings file that already says skip_warning = true is
    // written first, so show_with_notice() opens the window alone. With the notice, no file exists
    // at all, and the closing test relies on that.
    std::unique_ptr<MainWindow> open(bool with_notice = false) {
        CorvaneOptions options;
        options.settings_path = dir / "corvane_config.ini";
        if (!with_notice) {
            dir.write("corvane_config.ini", "[Settings]\nskip_warning = true\n");
        }
        auto w = std::make_unique<MainWindow>(options);
        w->show_with_notice();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // Looks up a child by object name anywhere below w. A missing child is a non-fatal failure
    // that names it, and nullptr is returned.
    template <typename T>
    T* find(QWidget& w, const char* name) {
        auto* child = w.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    testing::TempDir dir;
};

TEST_F(MainWindowTest, WidgetsMirrorTheStartState) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "Corvane v1.07");
    for (const char* name : {"update_button", "bm_download_button", "merge_dual_data_button",
                             "export_button", "import_hosts_button"}) {
        EXPECT_FALSE(find<QPushButton>(*w, name)->isEnabled()) << name;
    }
    EXPECT_TRUE(find<QPushButton>(*w, "login_button")->isEnabled());
    EXPECT_EQ(find<QPushButton>(*w, "update_button")->text(), "国服数据下载④");
    EXPECT_EQ(find<QPushButton>(*w, "scan_button")->text(), "开始扫描①");
    EXPECT_EQ(find<QLabel>(*w, "scan_status")->text(), "等待扫描...");
    EXPECT_EQ(find<QLabel>(*w, "login_status")->text(), "未登录");
    EXPECT_EQ(find<QLabel>(*w, "progress_label")->text(), "0.00%");
    EXPECT_EQ(find<QProgressBar>(*w, "progress_bar")->value(), 0);
    EXPECT_EQ(find<QLineEdit>(*w, "user_entry")->text(), "pi-star");
    EXPECT_EQ(find<QLineEdit>(*w, "ip_entry")->text(), "");
    auto* pass = find<QLineEdit>(*w, "pass_entry");
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    // The mask character is asked of the style, because QLineEdit has no property for it.
    EXPECT_EQ(pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pass), '*');
    EXPECT_EQ(find<QWidget>(*w, "devices_canvas")->height(), 150);
    EXPECT_NE(find<QLabel>(*w, "footer"), nullptr);
    // The skip file written by open() keeps the notice dialog from being created at all.
    EXPECT_EQ(w->findChild<QDialog*>("notice"), nullptr);
}

TEST_F(MainWindowTest, ProgressPostedByAWorkerReachesTheWidgets) {
    auto w = open();
    Corvane& core = w->core();
    // Both calls are posted from another thread that is joined before any check, so only the UI
    // event loop, run inside qWaitFor, can apply them.
    std::thread worker([&core] {
        core.post_to_ui([&core] { core.current_file = "user.csv"; });
        core.post_to_ui([&core] { core.update_progress(37.5); });
    });
    worker.join();
    auto* label = find<QLabel>(*w, "progress_label");
    // The label joins current_file and the value with two decimals, so the test relies on the
    // posted calls running in the order they were posted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == "user.csv 37.50%"; }, 2000));
    // The bar counts hundredths of a percent, so 37.5 becomes 3750.
    EXPECT_EQ(find<QProgressBar>(*w, "progress_bar")->value(), 3750);
}

TEST_F(MainWindowTest, TypingReachesTheCore) {
    auto w = open();
    QTest::keyClicks(find<QLineEdit>(*w, "ip_entry"), "10.0.0.7");
    QTest::keyClicks(find<QLineEdit>(*w, "pass_entry"), "secret");
    auto* user = find<QLineEdit>(*w, "user_entry");
    // Selecting the default text first makes the typed name replace it rather than be appended to
    // it.
    user->selectAll();
    QTest::keyClicks(user, "mmdvm");
    EXPECT_EQ(w->core().state().ip_entry.text, "10.0.0.7");
    EXPECT_EQ(w->core().state().user_entry.text, "mmdvm");
    EXPECT_EQ(w->core().current_password(), "secret");
}

TEST_F(MainWindowTest, ALoginClickReachesTheCoreAndItsBoxIsShown) {
    auto w = open();
    QString shown;
    // The click below opens a modal box and blocks in its event loop. This zero-delay timer fires
    // inside that loop, records the box's title and text, and accepts the box so the click can
    // return.
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            shown = box->windowTitle() + "|" + box->text();
            box->accept();
        }
    });
    QTest::mouseClick(find<QPushButton>(*w, "login_button"), Qt::LeftButton);
    // The address entry starts empty, so the login attempt must raise this box and leave the
    // status text at its start value.
    EXPECT_EQ(shown, "错误|请输入或选择IP地址");
    EXPECT_EQ(find<QLabel>(*w, "login_status")->text(), "未登录");
}

TEST_F(MainWindowTest, TheNoticeIsModalAndConfirmingWithTheTickIsRemembered) {
    // No settings file exists, so the notice is built as a child named notice and shown modally.
    auto w = open(true);
    auto* notice = w->findChild<QDialog*>("notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(notice));
    EXPECT_EQ(QApplication::activeModalWidget(), notice);
    EXPECT_EQ(notice->windowTitle(), "使用警告");
    EXPECT_EQ(notice->size(), QSize(500, 330));
    QTest::mouseClick(find<QCheckBox>(*notice, "notice_tick"), Qt::LeftButton);
    // Ticking updates the core's notice state at once, before anything is confirmed.
    EXPECT_TRUE(w->core().state().notice.skip_ticked);
    QTest::mouseClick(find<QPushButton>(*notice, "notice_confirm"), Qt::LeftButton);
    EXPECT_FALSE(w->core().state().notice.visible);
    // Confirming with the tick rewrites the settings file with skip_warning = true, ending in a
    // blank line.
    EXPECT_EQ(dir.read("corvane_config.ini"), "[Settings]\nskip_warning = true\n\n");
    // The modal state may end only after the event loop runs, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, ClosingTheNoticeClosesTheMainWindowAndWritesNothing) {
    auto w = open(true);
    auto* notice = w->findChild<QDialog*>("notice");
    ASSERT_NE(notice, nullptr);
    QTest::mouseClick(find<QCheckBox>(*notice, "notice_tick"), Qt::LeftButton);
    // Closing the notice instead of confirming it hides the main window, and the tick is not
    // saved, so the settings file never appears.
    notice->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(std::filesystem::exists(dir / "corvane_config.ini"));
}

TEST_F(MainWindowTest, CallsPostedAfterTheWindowIsGoneAreDropped) {
    auto w = open();
    // This shared owner keeps the core alive after the window is destroyed.
    std::shared_ptr<Corvane> core = w->core().shared_from_this();
    w.reset();
    // A worker makes 100 posts after the window is gone. Once the event loop runs, none of them
    // may move the progress label from its start text.
    std::thread worker([core] {
        for (int i = 0; i < 100; ++i) {
            core->post_to_ui([core] { core->update_progress(50); });
        }
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(core->state().progress_label.text, "0.00%");
}

}  // namespace
}  // namespace corvane
