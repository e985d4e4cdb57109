// Import (button 9) and export (button 8) against a freshly started, read-only hotspot.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "cli/cli_main.h"
#include "support/hotspot_fixture.h"

namespace corvane {
namespace {

using testing::file_mode;
using testing::HotspotTest;
using testing::is_immutable;
using testing::read_file;
using testing::TestHotspot;

// Builds lines "<4600000+i>\tB<seed><i>\tName\n" until at least bytes long, then cuts to exactly
// bytes, so the last line may be partial; contents_of(10, 'A') is "4600000\tBA". Different seeds
// give different files of equal size.
std::string contents_of(size_t bytes, char seed) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) {
        s += std::to_string(4600000 + i) + "\tB" + seed + std::to_string(i) + "\tName\n";
    }
    s.resize(bytes);
    return s;
}

class Exchange : public HotspotTest {
  protected:
    void SetUp() override {
        HotspotTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Local files to import are written under in/ in the test folder.
        std::filesystem::create_directories(dir / "in");
        app = make_app();
        login(*app);
    }

    // Writes contents byte for byte, replacing any earlier file of that name, and returns its
    // path.
    std::string local(const std::string& name, const std::string& contents) {
        const auto path = dir / "in" / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        return path.string();
    }

    // Presses button 9, picks path in the open dialog and answers the chooser with choice.
    void run_import(const std::string& path, const std::string& choice = "") {
        // The open dialog answers with path; a chooser answer is queued only when choice is given.
        rec.open_answers = {path};
        if (!choice.empty()) {
            rec.choices = {choice};
        }
        // Progress and boxes are cleared so each import is checked alone.
        rec.progress.clear();
        rec.boxes.clear();
        app->import_dmr_hosts();
        // The button is disabled within the call, before any queued work runs.
        EXPECT_FALSE(app->state().import_hosts_button.enabled);
        EXPECT_TRUE(settle(*app, [&] { return app->state().import_hosts_button.enabled; }));
    }

    std::vector<double> progress_values() const {
        std::vector<double> v;
        for (const auto& p : rec.progress) {
            v.push_back(p.value);
        }
        return v;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> t;
        for (const auto& b : rec.boxes) {
            t.push_back(b.title);
        }
        return t;
    }

    // Installed byte for byte, locked again and kept in hb1.
    void expect_installed(const std::string& name, const std::string& contents) {
        SCOPED_TRACE(name);
        // EXPECT_TRUE on == keeps large contents out of a failure message.
        EXPECT_TRUE(read_file(hotspot().etc(name)) == contents);
        EXPECT_TRUE(is_immutable(hotspot().etc(name)));
        EXPECT_TRUE(read_file(hotspot().mmdvm() / "hb1" / name) == contents);
        EXPECT_FALSE(std::filesystem::exists(hotspot().tmp() / name));
    }

    std::shared_ptr<Corvane> app;
};

constexpr const char* kImported = "您已替换了配置文件，请重启盒子电源，重新更改服务器配置。";

// A host list is left alone only when its size matches and its time is less than 5 s off: 4 s with
// the same size is skipped, 5 s or another size is replaced. A skip shows a 提示 box before the
// usual success box, posts only 10 and 100, and sends a single stat of time and size as its only
// remote command.
TEST_F(Exchange, AHostListUpToDateIsLeftAloneAndOneFiveSecondsOffOrOfAnotherSizeIsReplaced) {
    const struct {
        const char* what;
        int seconds_off;
        std::string contents;
        bool up_to_date;
    } cases[] = {
        {"4 s apart, same size", 4, "hosts v2\n", true},
        {"5 s apart, same size", 5, "hosts v2\n", false},
        {"same time, another size", 0, "hosts v2 longer\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hotspot().seed_etc("DMR_Hosts.txt", "hosts v1\n", true);
        const auto remote_time = std::filesystem::last_write_time(hotspot().etc("DMR_Hosts.txt"));
        const std::string path = local("DMR_Hosts.txt", c.contents);
        std::filesystem::last_write_time(path, remote_time + std::chrono::seconds(c.seconds_off));
        {
            // notes is read and cleared only under notes_mutex.
            std::lock_guard lock(notes_mutex);
            notes.clear();
        }
        run_import(path);
        EXPECT_TRUE(rec.choosers.empty());  // the name decides
        if (c.up_to_date) {
            EXPECT_EQ(titles(), (std::vector<std::string>{"提示", "成功"}));
            EXPECT_EQ(rec.boxes[0].text, "DMR_Hosts.txt文件版本已经是最新的，无需更新。");
            EXPECT_EQ(rec.boxes[1].text, kImported);
            EXPECT_EQ(progress_values(), (std::vector<double>{10, 100}));
            EXPECT_EQ(read_file(hotspot().etc("DMR_Hosts.txt")), "hosts v1\n");
            std::lock_guard lock(notes_mutex);
            std::vector<std::string> remote;
            for (const auto& n : notes) {
                if (n.rfind("remote: ", 0) == 0) {
                    remote.push_back(n);
                }
            }
            EXPECT_EQ(remote,
                      std::vector<std::string>{
                          "remote: stat -c '%Y %s' /usr/local/etc/DMR_Hosts.txt 2>/dev/null"});
        } else {
            EXPECT_EQ(titles(), std::vector<std::string>{"成功"});
            expect_installed("DMR_Hosts.txt", c.contents);
            EXPECT_DOUBLE_EQ(rec.progress.back().value, 100);
            EXPECT_TRUE(app->current_file.empty());  // only success clears the name
        }
    }
}

TEST_F(Exchange, MissingTargetsAreCreated) {
    // A data file is created before the copy (mode 777); a host list by the copy itself.
    const std::string ids = contents_of(100000, 'A');
    // merged.DAT names no known target, so the target chooser picks DMRIds.dat through the dmr_ids
    // key; APRSHosts.txt needs no chooser.
    run_import(local("merged.DAT", ids), "dmr_ids");
    ASSERT_EQ(rec.choosers.size(), 1u);
    EXPECT_EQ(rec.choosers[0].title, "选择目标文件");
    EXPECT_EQ(titles(), std::vector<std::string>{"成功"});
    expect_installed("DMRIds.dat", ids);
    EXPECT_EQ(file_mode(hotspot().etc("DMRIds.dat")), 0777u);

    run_import(local("APRSHosts.txt", "aprs\n"));
    EXPECT_EQ(titles(), std::vector<std::string>{"成功"});
    expect_installed("APRSHosts.txt", "aprs\n");
    EXPECT_EQ(file_mode(hotspot().etc("APRSHosts.txt")), 0644u);
}

// Four staged copies in /tmp/DMRIds.dat meet the same 1.5 MB upload. Only the first million bytes
// of this file, owned by uid 1000, is continued, with 16 labelled blocks carrying the rest. The
// same length of another file owned by 1000 is sent again from zero in 46 labelled blocks, and
// copies owned by root post no labelled block.
TEST_F(Exchange, AStagedCopyIsContinuedOnlyWhenItIsTheBeginningOfThisFile) {
    const std::string file = contents_of(1'500'000, 'F');
    const std::string other = contents_of(1'500'000, 'O');
    const struct {
        const char* what;
        std::string staged;
        uid_t owner;
        size_t blocks;  // progress values posted block by block
        bool resumed_from_staged;
    } cases[] = {
        {"the first million bytes of this file", file.substr(0, 1'000'000), 1000, 16, true},
        {"the first million bytes of another file", other.substr(0, 1'000'000), 1000, 46, false},
        {"a copy the login user cannot append to", file.substr(0, 1'000'000), 0, 0, false},
        {"a copy as long as the file", other, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hotspot().seed_etc("DMRIds.dat", "old ids\n", true);
        const auto staged = hotspot().tmp() / "DMRIds.dat";
        std::ofstream(staged, std::ios::binary | std::ios::trunc) << c.staged;
        ASSERT_EQ(::chown(staged.c_str(), c.owner, c.owner), 0);
        run_import(local("DMRIds.dat", file), "dmr_ids");
        EXPECT_EQ(titles(), std::vector<std::string>{"成功"});
        expect_installed("DMRIds.dat", file);
        std::vector<double> blocks;
        for (const auto& p : rec.progress) {
            // Block values lie above 60 and up to 70 and carry the 断点续传 label; the nth of k blocks
            // is 60 + n / k × 10.
            if (p.value > 60 && p.value <= 70 && p.label.find("断点续传") != std::string::npos) {
                blocks.push_back(p.value);
            }
        }
        ASSERT_EQ(blocks.size(), c.blocks);
        for (size_t n = 1; n <= blocks.size(); ++n) {
            EXPECT_DOUBLE_EQ(blocks[n - 1],
                             60.0 + static_cast<double>(n) / static_cast<double>(c.blocks) * 10.0);
        }
        if (c.resumed_from_staged) {
            // Index 6 follows the six head values 10 to 60; the first of 16 blocks is 60.625,
            // shown as 60.62%.
            EXPECT_EQ(rec.progress[6].label, "DMRIds.dat 60.62% 断点续传");
        }
        // Every case starts 10 to 60 and ends 70, 80, 90, 95, 100, whatever the staged copy.
        const std::vector<double> head = {10, 20, 30, 40, 50, 60};
        EXPECT_TRUE(std::equal(head.begin(), head.end(), progress_values().begin()));
        const std::vector<double> tail = {70, 80, 90, 95, 100};
        EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), progress_values().rbegin()));
        EXPECT_FALSE(app->is_resuming);
    }
}

// An empty local file is still uploaded and installed as an empty user.csv.
TEST_F(Exchange, AnEmptyFileIsUploadedWholeAndAMissingOneOnlyReported) {
    hotspot().seed_etc("user.csv", "old\n", true);
    run_import(local("empty.csv", ""), "user_csv");
    EXPECT_EQ(titles(), std::vector<std::string>{"成功"});
    expect_installed("user.csv", "");

    // The file went away between picking and importing.
    const std::string gone = (dir / "in" / "gone.csv").string();
    rec.boxes.clear();
    // Called directly with a path that does not exist, it returns false and posts an 错误 box, which
    // run_pending then shows.
    EXPECT_FALSE(app->perform_specific_file_import(gone, "user.csv", "/usr/local/etc/user.csv"));
    rec.queue().run_pending();
    ASSERT_EQ(titles(), std::vector<std::string>{"错误"});
    EXPECT_EQ(rec.boxes[0].text, "找不到文件:\n" + gone);
}

TEST_F(Exchange, AChooserCancelledOrAFileGoneAfterPickingChangesNothing) {
    // hosts.txt matches no target, so the type chooser is shown; cancelling it leaves no box and
    // no host list.
    run_import(local("hosts.txt", "x\n"), "cancel");
    ASSERT_EQ(rec.choosers.size(), 1u);
    EXPECT_EQ(rec.choosers[0].title, "选择文件类型");
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(hotspot().etc("DMR_Hosts.txt")));

    // A picked file that does not exist is only reported.
    run_import((dir / "in" / "nowhere.txt").string());
    ASSERT_EQ(titles(), std::vector<std::string>{"错误"});
    EXPECT_EQ(rec.boxes[0].text, "找不到文件:\n" + (dir / "in" / "nowhere.txt").string());

    // The type chooser's host-list key installs a file of any name as that list.
    run_import(local("hosts.txt", "dmr hosts\n"), "dmr");
    expect_installed("DMR_Hosts.txt", "dmr hosts\n");
}

TEST_F(Exchange, ExportSavesTheIdTableWholeOrNothing) {
    const std::string ids = contents_of(200000, 'X');
    hotspot().seed_etc("DMRIds.dat", ids, true);
    auto run_export = [&](const std::string& answer) {
        rec.boxes.clear();
        rec.save_answers = {answer};
        app->export_handheld_file();
        EXPECT_FALSE(app->state().export_button.enabled);
        EXPECT_TRUE(settle(*app, [&] { return app->state().export_button.enabled; }));
    };
    // A bare name gets ".dat".
    run_export((dir / "radio").string());
    ASSERT_EQ(titles(), std::vector<std::string>{"成功"});
    EXPECT_EQ(rec.boxes[0].text, "手台文件已成功导出到:\n" + (dir / "radio.dat").string());
    EXPECT_TRUE(read_file(dir / "radio.dat") == ids);
    ASSERT_FALSE(rec.dialogs.empty());
    EXPECT_EQ(rec.dialogs.back().title, "保存手台文件");
    EXPECT_EQ(rec.dialogs.back().initial_name.rfind("DMRIds_", 0), 0u);

    // Cancelled: nothing happens.
    run_export("");
    EXPECT_TRUE(rec.boxes.empty());

    // A folder that fills up halfway: no file is left behind under any name.
    const auto small = dir / "small";
    std::filesystem::create_directories(small);
    // A 64 KiB tmpfs cannot hold the 200000-byte table, so the write fails partway and the folder
    // must end empty.
    ASSERT_EQ(::mount("corvane-small", small.c_str(), "tmpfs", 0, "size=64k"), 0);
    run_export((small / "radio.dat").string());
    ASSERT_EQ(titles(), std::vector<std::string>{"失败"});
    EXPECT_EQ(rec.boxes[0].text.rfind("导出手台文件失败:\n无法写入 ", 0), 0u) << rec.boxes[0].text;
    EXPECT_TRUE(std::filesystem::is_empty(small));
    ::umount(small.c_str());

    // The hotspot has no ID table.
    hotspot().set_root_writable(true);
    testing::set_immutable(hotspot().etc("DMRIds.dat"), false);
    std::filesystem::remove(hotspot().etc("DMRIds.dat"));
    hotspot().set_root_writable(false);
    run_export((dir / "none.dat").string());
    ASSERT_EQ(titles(), std::vector<std::string>{"失败"});
    EXPECT_EQ(rec.boxes[0].text,
              "导出手台文件失败:\n无法打开远程文件 /usr/local/etc/DMRIds.dat: No such file");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.dat"));
}

TEST_F(Exchange, TheCommandLineImportsAndExports) {
    ::setenv("CORVANE_PASSWORD", TestHotspot::kPassword, 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string users = contents_of(50000, 'U');
    std::ostringstream out, err;
    // The --as name chooses the target whatever the local file is called, here with a .Csv
    // extension.
    EXPECT_EQ(cli::run_cli({"--host", hotspot().ip(), "import", local("list.Csv", users), "--as",
                            "user.csv"},
                           out, err),
              0)
        << out.str() << err.str();
    EXPECT_EQ(out.str(), std::string("[成功] ") + kImported + "\n");
    expect_installed("user.csv", users);

    std::ostringstream out2, err2;
    // Naming a host list as the target of a .csv file ends with exit code 2.
    EXPECT_EQ(cli::run_cli({"--host", hotspot().ip(), "import", local("list.csv", "x"), "--as",
                            "DMR_Hosts.txt"},
                           out2, err2),
              2);

    hotspot().seed_etc("DMRIds.dat", "1\tA\n", true);
    std::ostringstream out3, err3;
    // export with no path writes one DMRIds_ file into the working directory, holding the remote
    // table as is.
    EXPECT_EQ(cli::run_cli({"--host", hotspot().ip(), "export"}, out3, err3), 0) << err3.str();
    size_t exported = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind("DMRIds_", 0) == 0) {
            EXPECT_EQ(read_file(e.path()), "1\tA\n");
            ++exported;
        }
    }
    EXPECT_EQ(exported, 1u);
    // Only EXPECT checks sit between the changes and these lines, so directory and environment are
    // restored even when one fails.
    std::filesystem::current_path(cwd);
    ::unsetenv("CORVANE_PASSWORD");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace corvane
