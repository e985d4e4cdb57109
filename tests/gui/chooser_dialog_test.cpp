/*
 * Checks the modal chooser that the import shows, for both forms built by type_chooser and
 * target_chooser. SetUp writes a config with skip_warning and shows a main window to act as the
 * parent. ask queues a zero-delay timer and then calls ChooserDialog::ask, which does not return
 * until the dialog closes. The timer fires once the dialog is up, finds it as the active modal
 * widget and hands it to the test's action, and ask returns the answer that action chose.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/chooser_dialog.h"
#include "app/main_window.h"
#include "exchange/import_route.h"
#include "shell/corvane.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

class ChooserDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("corvane_config.ini", "[Settings]\nskip_warning = true\n");
        CorvaneOptions options;
        options.settings_path = dir / "corvane_config.ini";
        window = std::make_unique<MainWindow>(options);
        window->show_with_notice();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Shows the chooser as the import does, and acts on it once it is up.
    std::string ask(const ChooserSpec& form, const std::function<void(QDialog&)>& act) {
        // The lambdas capture by reference; this holds only because ChooserDialog::ask blocks
        // until the timer has run and the dialog has closed.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
        return ChooserDialog::ask(window.get(), form);
    }

    testing::TempDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ChooserDialogTest, BothChoosersShowTheirButtonsModalOverTheWindow) {
    const struct {
        ChooserSpec form;
        QSize size;
        std::vector<QString> buttons;
    } cases[] = {
        {type_chooser("/x/hosts.txt"),
         {400, 200},
         {"DMR_Hosts.txt", "APRSHosts.txt", "DMRIds.dat", "user.csv", "NXDN.csv", "stripped.csv"}},
        {target_chooser("/x/list.Csv"),
         {350, 180},
         {"DMRIds.dat", "user.csv", "NXDN.csv", "stripped.csv"}},
    };
    for (const auto& c : cases) {
        const std::string answer = ask(c.form, [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), c.form.title);
            EXPECT_EQ(d.size(), c.size);
            EXPECT_EQ(d.minimumSize(), d.maximumSize());  // not resizable
            EXPECT_EQ(d.parentWidget(), window.get());
            EXPECT_TRUE(d.isModal());
            EXPECT_EQ(d.findChild<QLabel*>("chooser_prompt")->text().toStdString(), c.form.prompt);
            std::vector<QString> texts;
            // Cancel is left out so only the choices are compared, in the order findChildren gives
            // them.
            for (auto* b : d.findChildren<QPushButton*>()) {
                if (b->objectName() != "choice_cancel") {
                    texts.push_back(b->text());
                }
            }
            EXPECT_EQ(texts, c.buttons);
            // The rows: the first two choices side by side, the next below them.
            auto buttons = d.findChildren<QPushButton*>();
            EXPECT_EQ(buttons[0]->y(), buttons[1]->y());
            EXPECT_LT(buttons[1]->y(), buttons[2]->y());
            // The button's object name is choice_ followed by the key, here user_csv, and that key
            // is what ask returns.
            QTest::mouseClick(d.findChild<QPushButton*>("choice_user_csv"), Qt::LeftButton);
        });
        EXPECT_EQ(answer, "user_csv");
    }
}

TEST_F(ChooserDialogTest, CancelAndTheCloseBoxBothAnswerCancel) {
    EXPECT_EQ(ask(type_chooser("/x/a"),
                  [](QDialog& d) {
                      QTest::mouseClick(d.findChild<QPushButton*>("choice_cancel"), Qt::LeftButton);
                  }),
              "cancel");
    // Closing with the close box answers cancel, the same as the cancel button.
    EXPECT_EQ(ask(target_chooser("/x/a.dat"), [](QDialog& d) { d.close(); }), "cancel");
}

}  // namespace
}  // namespace corvane
