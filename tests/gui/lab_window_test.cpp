// The window's scan, only ever run inside the lab network namespace: the scan test of
// hotspot_tests starts this binary there with CORVANE_IN_LAB=1. Anywhere else it skips.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/main_window.h"
#include "shell/corvane.h"
#include "support/lab_network.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

TEST(LabWindowTest, AClickOnAFoundDeviceFillsTheAddressEntry) {
    if (qEnvironmentVariable("CORVANE_IN_LAB") != "1") {
        GTEST_SKIP() << "runs only inside the scan lab (started from hotspot_tests)";
    }
    ASSERT_TRUE(testing::LabNetwork::inside()) << "not inside the lab: no scan";
    testing::TempDir dir;
    dir.write("corvane_config.ini", "[Settings]\nskip_warning = true\n");
    CorvaneOptions options;
    options.settings_path = dir / "corvane_config.ini";
    MainWindow w(options);
    w.show_with_notice();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.findChild<QPushButton*>("scan_button"), Qt::LeftButton);
    EXPECT_EQ(w.findChild<QLabel*>("scan_status")->text(), "扫描中...");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.findChild<QLabel*>("scan_status")->text().startsWith("扫描完成"); }, 10000));
    auto* device = w.findChild<QPushButton*>("device_button");
    ASSERT_NE(device, nullptr);
    w.findChild<QLineEdit*>("ip_entry")->setText("192.0.2.7");
    QTest::mouseClick(device, Qt::LeftButton);
    EXPECT_EQ(w.findChild<QLineEdit*>("ip_entry")->text(), device->text());
}

}  // namespace
}  // namespace corvane
