/*
 * Tests how Corvane turns a percentage into its progress label, and the two_decimals formatter.
 * Each Corvane is built on a RecordingPort with its settings file in a temporary folder. The label
 * test sets current_file, is_resuming and resume_file directly before each update_progress call,
 * then reads state(). The last test shows that set_progress_var moves only the bar value.
 */
#include <gtest/gtest.h>

#include "common/progress_text.h"
#include "shell/corvane.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

struct LabelCase {
    std::string current_file;
    bool is_resuming;
    std::string resume_file;
    double value;
    std::string expected;
};

TEST(ProgressLabel, ShowsTheTextOfTheFirstMatchingRow) {
    testing::TempDir dir;
    testing::RecordingPort rec;
    CorvaneOptions options;
    options.settings_path = dir / "corvane_config.ini";
    auto app = Corvane::create(rec.port(), options);
    // The label is the value with two decimals. current_file goes in front when set; otherwise
    // resume_file goes in front, but only while resuming. 断点续传 is added only when resuming and a
    // name was shown.
    const std::vector<LabelCase> cases = {
        LabelCase{"", false, "", 100, "100.00%"}, LabelCase{"", false, "", 10, "10.00%"},
        LabelCase{"", false, "", 66.666, "66.67%"}, LabelCase{"", false, "", 0, "0.00%"},
        LabelCase{"user.csv", false, "", 37.5, "user.csv 37.50%"},
        LabelCase{"user.csv", true, "", 37.5, "user.csv 37.50% 断点续传"},
        LabelCase{"", true, "DMR_Hosts.txt", 62.5, "DMR_Hosts.txt 62.50% 断点续传"},
        LabelCase{"", true, "", 62.5, "62.50%"},
        LabelCase{"", false, "DMR_Hosts.txt", 62.5, "62.50%"},
        // the file being worked on wins over a different file being resumed
        LabelCase{"合并 user.csv", true, "DMRIds.dat", 50, "合并 user.csv 50.00% 断点续传"},
        LabelCase{"NXDN.csv", false, "DMRIds.dat", 12.345678, "NXDN.csv 12.35%"}};
    for (const LabelCase& c : cases) {
        app->current_file = c.current_file;
        app->is_resuming = c.is_resuming;
        app->resume_file = c.resume_file;
        app->update_progress(c.value);
        EXPECT_EQ(app->state().progress_label.text, c.expected) << c.expected;
        EXPECT_DOUBLE_EQ(app->state().progress_var, c.value);
    }
}

// two_decimals rounds the stored binary value: 2.675 lies just below, so it rounds down. Exact
// halves go to the even digit, so 0.125 gives 0.12 and 0.375 gives 0.38. 99.999 carries to 100.00.
TEST(TwoDecimals, RoundsTheBinaryValueToNearestLikePrintf) {
    // 2.675 is stored just below 2.675 and 0.125 exactly: ties go to even.
    EXPECT_EQ(two_decimals(2.675), "2.67");
    EXPECT_EQ(two_decimals(0.125), "0.12");
    EXPECT_EQ(two_decimals(0.375), "0.38");
    EXPECT_EQ(two_decimals(99.999), "100.00");
    EXPECT_EQ(two_decimals(1.0 / 3.0 * 100), "33.33");
}

TEST(ProgressVar, SettingItDirectlyLeavesTheLabel) {
    testing::TempDir dir;
    testing::RecordingPort rec;
    CorvaneOptions options;
    options.settings_path = dir / "corvane_config.ini";
    auto app = Corvane::create(rec.port(), options);
    // update_progress sets the label and the value; the later set_progress_var changes only the
    // value.
    app->update_progress(12.5);
    app->set_progress_var(80);
    EXPECT_EQ(app->state().progress_label.text, "12.50%");
    EXPECT_DOUBLE_EQ(app->state().progress_var, 80);
}

}  // namespace
}  // namespace corvane
