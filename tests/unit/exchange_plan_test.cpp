// The import's and the export's decisions that need no hotspot.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/terminal_port.h"
#include "exchange/handheld_export.h"
#include "exchange/import_route.h"
#include "exchange/transfer_plan.h"

namespace corvane {
namespace {

// The exact, case-sensitive names DMR_Hosts.txt and APRSHosts.txt go straight to their importers.
// Other names ending in .dat or .csv, in any case, go to the target chooser. Everything else goes
// to the type chooser, including a bare ".csv" and a dot that appears only in a folder name.
TEST(ImportRoute, ByExactNameThenByExtensionInAnyCase) {
    const struct {
        const char* path;
        ImportRoute route;
    } cases[] = {
        {"/home/op/DMR_Hosts.txt", ImportRoute::DmrHosts},
        {"APRSHosts.txt", ImportRoute::AprsHosts},
        {"/x/dmr_hosts.txt", ImportRoute::TypeChooser},
        {"/x/DMR_Hosts.TXT", ImportRoute::TypeChooser},
        {"/x/merged.DAT", ImportRoute::TargetChooser},
        {"/x/list.Csv", ImportRoute::TargetChooser},
        {"/x/DMRIds.dat", ImportRoute::TargetChooser},
        {"/x/.csv", ImportRoute::TypeChooser},
        {"/x/..csv", ImportRoute::TypeChooser},
        {"/x/hosts.txt", ImportRoute::TypeChooser},
        {"/x/no_dot", ImportRoute::TypeChooser},
        {"/x.dat/no_dot", ImportRoute::TypeChooser},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(route_import(c.path), c.route) << c.path;
    }
    // The prompt quotes the file name with its case kept.
    EXPECT_EQ(target_chooser("/x/merged.DAT").prompt, "请选择'merged.DAT'导入到哪个目标文件:");
    EXPECT_EQ(type_chooser("/x/a").rows.size(), 3u);
    EXPECT_EQ(type_chooser("/x/a").rows[0][0].width_chars, 15);
    EXPECT_EQ(target_chooser("/x/a.csv").rows[1][1].key, "stripped_csv");
}

// t ends in .25, so the remote stamp 1765000004 is 3.75 s away and counts as up to date. The
// remote text must be exactly "seconds size"; empty text, one field, a non-number, a third field
// or a negative size all count as not up to date.
TEST(TransferPlan, UpToDateMeansSameSizeAndLessThanFiveSecondsApart) {
    const double t = 1'765'000'000.25;
    EXPECT_TRUE(is_up_to_date(t, 100, "1765000004 100\n"));
    EXPECT_FALSE(is_up_to_date(t, 100, "1765000006 100\n"));  // 5.75 s apart
    EXPECT_TRUE(is_up_to_date(t, 100, "1764999996 100"));     // 4.25 s
    EXPECT_FALSE(is_up_to_date(t, 100, "1764999995 100"));    // 5.25 s
    EXPECT_FALSE(is_up_to_date(t, 100, "1765000000 101"));
    for (const char* odd : {"", "1765000000", "x 100", "1765000000 100 7", "1765000000 -1"}) {
        EXPECT_FALSE(is_up_to_date(t, 100, odd)) << odd;
    }
}

// The numbers imply 32,768-byte blocks: 15 × 32,768 + 8,480 = 500,000. The count is whole blocks
// plus one, so an exact 65,536 counts 3. Both progress results fit 60 + 10 × done/total, for
// example 60 + 10 × 1/3 = 63.333.
TEST(TransferPlan, BlocksOfAnAppend) {
    // 500,000 bytes: 15 whole blocks and one of 8,480; the last posts 70.
    EXPECT_EQ(append_total_blocks(1'500'000, 1'000'000), 16u);
    EXPECT_EQ(blocks_done(499'999, 500'000), 15u);
    EXPECT_EQ(blocks_done(500'000, 500'000), 16u);
    EXPECT_DOUBLE_EQ(append_block_progress(16, 16), 70);
    // An exact multiple: three blocks counted, two written.
    EXPECT_EQ(append_total_blocks(65'536, 0), 3u);
    EXPECT_EQ(blocks_done(65'536, 65'536), 2u);
    EXPECT_NEAR(append_block_progress(1, 3), 63.333, 0.001);
}

// TZ is pinned to UTC so the time-stamped name does not depend on the machine's zone.
// with_default_extension adds .dat only when the path has no extension, and it leaves an empty
// path empty.
TEST(HandheldExport, ProposedNameAndDefaultExtension) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(handheld_file_name(1'765'939'845), "DMRIds_20251217_025045.dat");
    const FileDialogSpec save = export_save_dialog(0);
    EXPECT_EQ(save.title, "保存手台文件");
    EXPECT_EQ(save.filters.front().second, "*.dat");
    EXPECT_EQ(with_default_extension("/home/op/radio", ".dat"), "/home/op/radio.dat");
    EXPECT_EQ(with_default_extension("/home/op/radio.bin", ".dat"), "/home/op/radio.bin");
    EXPECT_EQ(with_default_extension("", ".dat"), "");
}

// Both 9 (out of range) and x (not a number) cause the menu to be asked again, and 3 returns that
// row's key. When input ends without a valid answer, the result is cancel.
TEST(TerminalChooser, ANumberedMenuUntilAValidAnswer) {
    std::istringstream in("9\nx\n3\n");
    std::ostringstream out;
    EXPECT_EQ(cli::ask_choice_on_terminal(target_chooser("/x/a.csv"), in, out), "nxdn_csv");
    EXPECT_NE(out.str().find("  3) NXDN.csv\n  4) stripped.csv\n  0) 取消\n"), std::string::npos);
    std::istringstream none("");
    EXPECT_EQ(cli::ask_choice_on_terminal(type_chooser("/x/a"), none, out), "cancel");
}

}  // namespace
}  // namespace corvane
