/*
 * Tests merge_copies, which joins a foreign and a domestic copy into one UTF-8 text, and the
 * decoding and atomic-write helpers it relies on. Each copy is decoded on its own, as UTF-8, GBK
 * or Latin-1, and line by line when a file mixes them. Line ends become LF and a final LF is
 * added. The domestic copy loses a header line chosen by the file's name. write_file_atomically
 * must either replace the file whole or leave the old one and no leftovers.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/text_decoding.h"
#include "merge/merge_engine.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// One row: name decides the header rule, and merged is the exact expected text.
struct MergeCase {
    const char* what;
    std::string name;
    std::string foreign;
    std::string domestic;
    std::string merged;
};

// For .csv names in any case, the domestic first line goes whatever it holds. For .dat names it
// goes only if it has a comma plus the exact words DMR ID or CallSign. Other names, and the
// foreign copy, keep every line. CR, CR LF and LF each end a line, so CR CR LF gives an empty
// line; VT, FF and NEL do not end lines.
TEST(MergeEngine, LinesHeadersAndLineEnds) {
    const std::vector<MergeCase> cases = {
        {"csv header of the domestic copy goes", "user.csv", "H1\r\nF1", "H2\nD1\n",
         "H1\nF1\nD1\n"},
        {"csv without header loses its first data line", "NXDN.csv", "H\n1,A\n", "2,B\n3,C\n",
         "H\n1,A\n3,C\n"},
        {"upper-case csv name", "USER.CSV", "H\n", "H\nD\n", "H\nD\n"},
        {"dat header with comma and DMR ID goes", "DMRIds.dat", "1\tA\n", "DMR ID,CallSign\n2\tB\n",
         "1\tA\n2\tB\n"},
        {"dat header with comma and CallSign goes", "dmrids.dat", "", "x,CallSign\n2\tB\n",
         "2\tB\n"},
        {"dat data line without comma stays", "DMRIds.dat", "", "1\tA\n2\tB\n", "1\tA\n2\tB\n"},
        {"dat words in other capitals stay", "DMRIds.dat", "", "dmr id,callsign\n2\tB\n",
         "dmr id,callsign\n2\tB\n"},
        {"dat comma alone stays", "DMRIds.dat", "", "1,A\n", "1,A\n"},
        {"foreign dat header stays", "DMRIds.dat", "DMR ID,CallSign\n1\tA\n", "2\tB",
         "DMR ID,CallSign\n1\tA\n2\tB\n"},
        {"other names keep everything", "DMR_Hosts.txt", "a\n", "b\nc", "a\nb\nc\n"},
        {"mixed line ends", "x.txt", "a\rb\r\nc\nd", "", "a\nb\nc\nd\n"},
        {"CR before CR LF makes an empty line", "x.txt", "a\r\r\nb", "", "a\n\nb\n"},
        {"empty lines stay", "x.txt", "\n\na\n\n", "\n", "\n\na\n\n\n"},
        {"both empty", "user.csv", "", "", ""},
        {"empty domestic drops nothing", "user.csv", "H\n", "", "H\n"},
        {"domestic header alone", "user.csv", "H\n", "H2", "H\n"},
        {"duplicates stay and nothing is sorted", "x.dat", "2\n1\n", "2\n1\n", "2\n1\n2\n1\n"},
        {"byte-order mark stays a character", "x.txt",
         "\xEF\xBB\xBF"
         "a\n",
         "b\n",
         "\xEF\xBB\xBF"
         "a\nb\n"},
        {"a BOM line is the csv header that goes", "user.csv", "H\n", "\xEF\xBB\xBFH\nD\n",
         "H\nD\n"},
        {"GBK domestic comes out in UTF-8", "user.csv", "H\n", "H\n1,\xD6\xD0\xCE\xC4\r\n",
         "H\n1,中文\n"},
        {"neither UTF-8 nor GBK is Latin-1", "x.txt", "", "\xFF\xFE\n", "\xC3\xBF\xC3\xBE\n"},
        {"a GBK character cut off at the end is Latin-1", "x.txt", "", "a\xD6", "a\xC3\x96\n"},
        {"0x80 alone is not GBK", "x.txt", "", "\x80\n", "\xC2\x80\n"},
        {"0x80 as a GBK trail byte is GBK", "x.txt", "", "\x81\x80\n", "\xE4\xBA\x90\n"},
        {"UTF-8 lines stay UTF-8 beside a GBK line", "x.txt", "", "中\n\xD6\xD0", "中\n中\n"},
        {"vertical tab, form feed and NEL do not end lines", "x.txt",
         "a\vb\fc\xC2\x85"
         "d",
         "",
         "a\vb\fc\xC2\x85"
         "d\n"},
        {"surrogates are not UTF-8", "x.txt", "", "\xED\xA0\x80\n", "\xC3\xAD\xC2\xA0\xC2\x80\n"},
    };
    // what is printed on failure because several rows share the same file name.
    for (const MergeCase& c : cases) {
        EXPECT_EQ(merge_copies(c.foreign, c.domestic, c.name).str(), c.merged) << c.what;
    }
}

// The foreign copy is UTF-8 and the domestic copy GBK, and both come out as 中, so the encoding is
// chosen per copy rather than once for the pair.
TEST(MergeEngine, EachCopyIsDecodedOnItsOwn) {
    EXPECT_EQ(decode_with_fallback("\xD6\xD0").encoding, TextEncoding::Gbk);
    EXPECT_EQ(decode_with_fallback("\xE4\xB8\xAD").encoding, TextEncoding::Utf8);
    EXPECT_EQ(merge_copies("中\n", "\xD6\xD0\n", "x.txt").str(), "中\n中\n");
}

TEST(MergeEngine, OneStrayByteInAUtf8FileGarblesOnlyItsOwnLine) {
    std::string users = "RADIO_ID,CALLSIGN,FIRST_NAME\n";
    // 100,000 lines of valid UTF-8 with accented and Chinese names, large enough that a whole-file
    // fallback would garble a great deal.
    for (int i = 0; i < 100000; ++i) {
        users += std::to_string(1000000 + i) + (i % 2 ? ",EA1AAA,José\n" : ",BG1AAA,张伟\n");
    }
    std::string damaged = users;
    const size_t line = damaged.find("1050001");
    // One byte goes just before the newline of the line holding 1050001. Only that line stops
    // being valid UTF-8, so only it is read as Latin-1 and the result is Mixed.
    damaged.insert(damaged.find('\n', line), "\xE9");  // a Latin-1 "é" in one line
    const DecodedText decoded = decode_with_fallback(damaged);
    EXPECT_EQ(decoded.encoding, TextEncoding::Mixed);
    std::string expected = users;
    expected.insert(expected.find('\n', line), "é");
    EXPECT_TRUE(decoded.utf8 == expected);
    // Files that are wholly one thing keep their whole-file reading.
    EXPECT_EQ(decode_with_fallback("Jos\xE9\nM\xFCller\n").encoding, TextEncoding::Latin1);
    EXPECT_EQ(decode_with_fallback("\xD5\xC5\xCE\xB0\n1,\xD6\xD0\n").encoding, TextEncoding::Gbk);
    // A stray line that is GBK is read as GBK.
    EXPECT_EQ(decode_with_fallback("中\n\xD6\xD0\n").utf8, "中\n中\n");
}

// A single folder entry after the write shows that no temporary file is left. A missing folder
// throws system_error. read_file_with_fallback_encoding decodes GBK but keeps CR LF, unlike
// merge_copies.
TEST(MergeEngine, FilesAreWrittenWholeOrNotAtAll) {
    testing::TempDir dir;
    write_file_atomically(dir / "user.csv", "new\n");
    EXPECT_EQ(dir.read("user.csv"), "new\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_THROW(write_file_atomically(dir / "missing" / "user.csv", "x"), std::system_error);
    dir.write("gbk.txt", "\xD6\xD0\r\n");
    EXPECT_EQ(read_file_with_fallback_encoding(dir / "gbk.txt"), "中\r\n");
}

TEST(MergeEngine, AFullDiskLeavesTheOldFileWhole) {
    testing::TempDir dir;
    const auto small = dir / "small";
    std::filesystem::create_directory(small);
    // A 64 KiB tmpfs makes the 1 MiB write run out of space. Mounting needs root, so without it
    // the test skips.
    const std::string mount =
        "mount -t tmpfs -o size=64k corvane-small " + small.string() + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    }
    // The destructor unmounts even when an assertion leaves the test early; its result is
    // deliberately ignored.
    struct Unmount {
        std::string command;
        ~Unmount() { (void)!std::system(command.c_str()); }
    } unmount{"umount " + small.string()};
    write_file_atomically(small / "user.csv", "old\n");
    EXPECT_THROW(write_file_atomically(small / "user.csv", std::string(1 << 20, 'x')),
                 std::system_error);
    // After the failed write the old contents are intact and only user.csv remains, so the partial
    // temporary file was removed.
    EXPECT_EQ(testing::TempDir::read_path(small / "user.csv"), "old\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(small)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace corvane
