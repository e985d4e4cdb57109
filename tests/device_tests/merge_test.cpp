/*
 * Drives the dual-data merge of a logged-in app against a test hotspot. Files with the same name
 * in the hotspot's hb2 and hb1 directories are joined into an up folder under the app's program
 * directory, or under $XDG_DATA_HOME/corvane when that folder cannot be written. SetUp makes both
 * directories, the helpers build apps with a chosen program_dir, and run_merge starts a merge and
 * plays the app until its button is enabled again. Each test then checks the merged files, the
 * recorded progress, message boxes and questions, and the notices shown for empty or unmatched
 * directories. The last test runs the same merge through the command line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/cli_main.h"
#include "support/hotspot_fixture.h"

namespace corvane {
namespace {

using testing::HotspotTest;
using testing::read_file;
using testing::TestHotspot;

class Merge : public HotspotTest {
  protected:
    void SetUp() override {
        HotspotTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The writable_root value is held until SetUp returns, so both directories are made while
        // it lives; the tests below take it again, in a block, whenever they change the tree
        // themselves.
        const auto rw = hotspot().writable_root();
        std::filesystem::create_directories(mmdvm() / "hb1");
        std::filesystem::create_directories(mmdvm() / "hb2");
    }
    std::filesystem::path mmdvm() { return hotspot().mmdvm(); }
    void put(const char* where, const std::string& name, const std::string& contents) {
        hotspot().put(mmdvm() / where / name, contents);
    }
    // Each call builds a fresh app whose program directory is the temp dir, so merged files land
    // in dir/up.
    std::shared_ptr<Corvane> logged_in() {
        auto app = make_app_in(dir.path());
        login(*app);
        return app;
    }
    std::shared_ptr<Corvane> make_app_in(const std::filesystem::path& folder) {
        CorvaneOptions options;
        // Settings and known hosts stay in the temp dir whatever folder is passed; only
        // program_dir changes, and with it the place where the up folder is made.
        options.settings_path = dir / "corvane_config.ini";
        options.known_hosts = dir / "known_hosts";
        options.program_dir = folder;
        auto app = Corvane::create(rec.port(), options);
        app->set_ip_text(hotspot().ip());
        app->set_password_text(TestHotspot::kPassword);
        return app;
    }
    void run_merge(Corvane& app) {
        // Cleared first so that progress_values shows only this run's steps.
        rec.progress.clear();
        app.merge_dual_data();
        // The button goes off as soon as the merge starts, and its coming back on marks the end of
        // the merge; settle plays the app until then.
        EXPECT_FALSE(app.state().merge_dual_data_button.enabled);
        EXPECT_TRUE(settle(app, [&] { return app.state().merge_dual_data_button.enabled; }));
    }
    std::vector<double> progress_values() const {
        std::vector<double> v;
        for (const auto& p : rec.progress) {
            v.push_back(p.value);
        }
        return v;
    }
};

TEST_F(Merge, MergesTheSameNamedFilesIntoUpAndOffersToClear) {
    // hb2 comes first in the output, with its CRLF turned to LF and a final newline added, and hb1
    // loses its first line: H1\r\nF1 plus H2\nD1\n gives H1\nF1\nD1\n.
    put("hb2", "user.csv", "H1\r\nF1");
    put("hb1", "user.csv", "H2\nD1\n");
    put("hb2", "DMRIds.dat", "1\tA\n");
    // The hb1 copy is in GBK and comes out as UTF-8, and its header line is dropped as the second
    // file's first line.
    put("hb1", "DMRIds.dat", "DMR ID,CallSign\n2\t\xD6\xD0\n");  // GBK
    put("hb1", "only-domestic.txt", "x");
    // Names are paired case-sensitively, so dmrids.dat has no partner, and only-domestic.txt
    // exists on one side only; neither reaches up.
    put("hb2", "dmrids.dat", "not paired: case differs");
    auto app = logged_in();
    // The single recorded answer declines the question about clearing the directories.
    rec.answers = {false};
    run_merge(*app);
    EXPECT_EQ(read_file(dir / "up" / "user.csv"), "H1\nF1\nD1\n");
    EXPECT_EQ(read_file(dir / "up" / "DMRIds.dat"), "1\tA\n2\t中\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "up" / "dmrids.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "up" / "only-domestic.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "temp_bm_data"));
    // Two common files give 0 at the start, 50 after the first, 100 after the second, and a final
    // 100 when done.
    EXPECT_EQ(progress_values(), (std::vector<double>{0, 50, 100, 100}));
    EXPECT_EQ(rec.progress[1].label.rfind("合并 ", 0), 0u) << rec.progress[1].label;
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].title, "成功");
    EXPECT_EQ(rec.boxes[0].text, "双服数据合并完成！\n合并后的文件已保存到:\n" +
                                     (dir / "up").string() + "\n\n请检查该目录确认文件是否存在。");
    EXPECT_EQ(rec.questions, std::vector<std::string>{"清空目录确认"});
    EXPECT_TRUE(app->current_file.empty());
    // The last name stays on the progress line.
    EXPECT_EQ(app->state().progress_label.text.substr(0, 7), "合并 ");
    EXPECT_TRUE(app->state().progress_label.text.ends_with(" 100.00%"));
    // Answered no: the staging directories keep their files.
    EXPECT_TRUE(std::filesystem::exists(mmdvm() / "hb1" / "user.csv"));
}

TEST_F(Merge, ANameThatFailsOrCouldEscapeIsReportedAndTheOthersGoOn) {
    put("hb2", "user.csv", "H\nF\n");
    put("hb1", "user.csv", "H\nD\n");
    {
        const auto rw = hotspot().writable_root();
        // A directory under the same file name on both sides makes merging that pair fail.
        std::filesystem::create_directories(mmdvm() / "hb1" / "broken.csv");
        std::filesystem::create_directories(mmdvm() / "hb2" / "broken.csv");
    }
    // Backslashes and dot-dot in one name; the loop below checks that no file named escape turns
    // up anywhere under the temp dir.
    const std::string escaping = "evil\\..\\..\\escape.csv";
    put("hb1", escaping, "x\n");
    put("hb2", escaping, "y\n");
    const std::string latin1 = "caf\xE9.csv";  // a name that is not UTF-8
    put("hb1", latin1, "x\n");
    put("hb2", latin1, "y\n");
    auto app = logged_in();
    run_merge(*app);
    EXPECT_EQ(read_file(dir / "up" / "user.csv"), "H\nF\nD\n");
    std::vector<std::string> failed;
    for (const auto& box : rec.boxes) {
        if (box.title == "合并失败") {
            failed.push_back(box.text.substr(0, box.text.find('\n')));
        }
    }
    // A name that is not UTF-8 is shown with its byte written out as the text \xE9; the escaping
    // name is shown as it is.
    std::vector<std::string> expected = {
        "合并文件 " + escaping + " 时出错:", "合并文件 broken.csv 时出错:",
        "合并文件 caf\\xE9.csv 时出错:"};
    // Both lists are sorted, so the order in which failures are reported is not checked.
    std::sort(failed.begin(), failed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(failed, expected);
    // The failures do not stop the run: the last box is still the success box and the clear
    // question is still asked.
    EXPECT_EQ(rec.boxes.back().title, "成功");
    EXPECT_EQ(rec.questions, std::vector<std::string>{"清空目录确认"});
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find("escape"), std::string::npos) << e.path();
    }
    EXPECT_TRUE(app->state().merge_dual_data_button.enabled);
}

TEST_F(Merge, EmptyDirectoriesAndNoCommonNamesEndWithANotice) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> files;
        std::string notice;
    };
    // hb1 is checked before hb2. With both empty, or only hb2 filled, the hb1 notice shows; with
    // only hb1 filled, the hb2 notice shows; names that differ only in case count as no common
    // name.
    const std::vector<Case> cases = {
        {{}, "国服数据目录为空，请先执行国服数据下载。"},
        {{{"hb2", "a.csv"}}, "国服数据目录为空，请先执行国服数据下载。"},
        {{{"hb1", "a.csv"}}, "BM数据目录为空，请先执行BM数据下载。"},
        {{{"hb1", "DMRIds.dat"}, {"hb2", "dmrids.dat"}}, "没有找到同名文件进行合并。"},
    };
    auto app = logged_in();
    for (const Case& c : cases) {
        {
            const auto rw = hotspot().writable_root();
            for (const char* where : {"hb1", "hb2"}) {
                std::filesystem::remove_all(mmdvm() / where);
                std::filesystem::create_directories(mmdvm() / where);
            }
        }
        for (const auto& [where, name] : c.files) {
            put(where, name, "x\n");
        }
        rec.boxes.clear();
        run_merge(*app);
        ASSERT_EQ(rec.boxes.size(), 1u) << c.notice;
        EXPECT_EQ(rec.boxes[0].title, "提示");
        EXPECT_EQ(rec.boxes[0].text, c.notice);
        // A run that ends on a notice reports just 0 and 100 and asks nothing.
        EXPECT_EQ(progress_values(), (std::vector<double>{0, 100}));
        EXPECT_TRUE(rec.questions.empty());
    }
}

TEST_F(Merge, AProgramFolderThatCannotBeWrittenSendsTheFilesToTheUsersDataFolder) {
    // As when the program is installed in /usr/bin.
    put("hb2", "user.csv", "H\nF\n");
    put("hb1", "user.csv", "H\nD\n");
    const auto program = dir / "bin";
    std::filesystem::create_directories(program);
    // The immutable flag makes the program folder unwritable, so up goes under XDG_DATA_HOME; the
    // flag and the variable are cleared again after the run.
    testing::set_immutable(program, true);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    auto app = make_app_in(program);
    login(*app);
    run_merge(*app);
    ::unsetenv("XDG_DATA_HOME");
    testing::set_immutable(program, false);
    const auto up = dir / "data" / "corvane" / "up";
    EXPECT_EQ(read_file(up / "user.csv"), "H\nF\nD\n");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "双服数据合并完成！\n合并后的文件已保存到:\n" + up.string() +
                                     "\n\n请检查该目录确认文件是否存在。");
    // Nothing at all was made in the program folder.
    EXPECT_TRUE(std::filesystem::is_empty(program));
}

TEST_F(Merge, TheCommandLineMergesFromTheHotspotAndFromLocalFiles) {
    put("hb2", "NXDN.csv", "H\n1\n");
    put("hb1", "NXDN.csv", "2\n3\n");
    ::setenv("CORVANE_PASSWORD", TestHotspot::kPassword, 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::ostringstream out, err;
    const auto out_dir = dir / "merged";
    EXPECT_EQ(
        cli::run_cli({"--host", hotspot().ip(), "merge", "--out", out_dir.string(), "--clear"}, out,
                     err),
        0)
        << out.str() << err.str();
    // hb1's first line is dropped even when it is data: 2 is lost and 3 is kept.
    EXPECT_EQ(read_file(out_dir / "NXDN.csv"), "H\n1\n3\n");
    EXPECT_NE(out.str().find("[成功] 双服数据合并完成！"), std::string::npos) << out.str();
    // --clear empties the staging directories without asking.
    EXPECT_TRUE(std::filesystem::is_empty(mmdvm() / "hb1"));
    ::unsetenv("CORVANE_PASSWORD");
    ::unsetenv("XDG_CONFIG_HOME");

    dir.write("f.dat", "DMR ID,CallSign\r\n1\tA");
    dir.write("d.dat", "DMR ID,CallSign\n2\tB\n");
    std::ostringstream out2, err2;
    // merge-files joins two local files the same way: the first file's CRLF and missing last
    // newline are fixed, and the second file's header is dropped.
    EXPECT_EQ(cli::run_cli({"merge-files", (dir / "f.dat").string(), (dir / "d.dat").string(),
                            "--name", "DMRIds.dat", "--out", (dir / "m.dat").string()},
                           out2, err2),
              0)
        << err2.str();
    EXPECT_EQ(dir.read("m.dat"), "DMR ID,CallSign\n1\tA\n2\tB\n");
}

}  // namespace
}  // namespace corvane
