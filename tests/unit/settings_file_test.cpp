/*
 * Tests SettingsFile, an INI reader and writer. parse keeps section names exact but matches keys
 * in any case. It marks the result damaged when any line cannot be understood, yet keeps what it
 * did read. serialize and write rebuild the text with lower-case keys and without comments, and
 * read reports a path that cannot be read as damaged.
 */
#include <gtest/gtest.h>

#include "common/settings_file.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// Both = and : separate a key from its value, and blanks around the value are trimmed. [Settings]
// and [settings] are two separate sections.
TEST(SettingsFile, ReadsKeysWithoutRegardToCaseAndSectionsExactly) {
    const auto s = SettingsFile::parse(
        "# comment\n[Settings]\nSkip_Warning =  TRUE  \nDEFAULT_PASSWORD= raspberry\n\n"
        "[settings]\nskip_warning = other\n[Servers]\nmirror_base : http://127.0.0.1:9\n");
    EXPECT_FALSE(s.damaged()) << s.problem();
    EXPECT_EQ(s.get("Settings", "skip_warning"), "TRUE");
    EXPECT_EQ(s.get("Settings", "Default_Password"), "raspberry");
    EXPECT_EQ(s.get("settings", "skip_warning"), "other");
    EXPECT_EQ(s.get("Servers", "mirror_base"), "http://127.0.0.1:9");
    EXPECT_EQ(s.get("SETTINGS", "skip_warning"), std::nullopt);
    EXPECT_EQ(s.get("Settings", "missing"), std::nullopt);
}

TEST(SettingsFile, ValuesKeepInnerBlanksAndDelimitersAndCrLfIsAccepted) {
    // Only the first delimiter splits the line, so later = and : stay in the value; the CR before
    // each LF is dropped.
    const auto s = SettingsFile::parse("[Settings]\r\ndefault_password = a b=c:d \r\nempty =\r\n");
    EXPECT_FALSE(s.damaged());
    EXPECT_EQ(s.get("Settings", "default_password"), "a b=c:d");
    EXPECT_EQ(s.get("Settings", "empty"), "");
}

TEST(SettingsFile, WritesEachSectionWithLowerCaseKeysAndAnEmptyLine) {
    // Comments are not written back, a new key goes at the end of its section, and every section
    // ends with an empty line.
    auto s = SettingsFile::parse(
        "; old comment\n[Other]\nKeep = 1\n\n[Settings]\nDefault_Password = pw\n");
    s.set("Settings", "skip_warning", "true");
    EXPECT_EQ(s.serialize(),
              "[Other]\nkeep = 1\n\n[Settings]\ndefault_password = pw\nskip_warning = true\n\n");
}

TEST(SettingsFile, ANewFileHoldsExactlyThreeLines) {
    testing::TempDir dir;
    auto s = SettingsFile::read(dir / "corvane_config.ini");
    EXPECT_FALSE(s.damaged());
    s.set("Settings", "skip_warning", "true");
    // Checking for the .new name shows that write leaves only the target file behind.
    s.write(dir / "corvane_config.ini");
    EXPECT_EQ(dir.read("corvane_config.ini"), "[Settings]\nskip_warning = true\n\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "corvane_config.ini.new"));
}

TEST(SettingsFile, MultiLineValuesSurviveARewrite) {
    // An indented line continues the previous value, joined by LF without its indent, and
    // serialize writes it so that a second parse returns the same value.
    auto s = SettingsFile::parse("[A]\nnote = first\n  second\nnext = x\n");
    EXPECT_EQ(s.get("A", "note"), "first\nsecond");
    EXPECT_EQ(SettingsFile::parse(s.serialize()).get("A", "note"), "first\nsecond");
}

TEST(SettingsFile, MarksFilesItCannotFullyUnderstandAsDamaged) {
    // Damaged: a key before any section, a line with no delimiter, an empty key, a repeated
    // section, the same key in two cases, and an empty section name.
    for (const std::string text :
         {"skip_warning = true\n", "[Settings]\njust words\n", "[Settings]\n= v\n",
          "[A]\nk = 1\n[A]\nk = 2\n", "[A]\nk = 1\nK = 2\n", "[]\n"}) {
        const auto s = SettingsFile::parse(text);
        EXPECT_TRUE(s.damaged()) << text;
    }
    // What it could understand is still there to read.
    const auto s = SettingsFile::parse("[Settings]\nskip_warning = true\nwords\n");
    EXPECT_EQ(s.get("Settings", "skip_warning"), "true");
}

TEST(SettingsFile, AFileThatCannotBeReadIsDamaged) {
    testing::TempDir dir;
    // A folder at that path makes the read fail.
    std::filesystem::create_directory(dir / "corvane_config.ini");  // readable by nobody as a file
    EXPECT_TRUE(SettingsFile::read(dir / "corvane_config.ini").damaged());
}

TEST(SettingsFile, WritingIntoAMissingFolderThrowsAReadableError) {
    testing::TempDir dir;
    SettingsFile s;
    s.set("Settings", "skip_warning", "true");
    // The thrown message must name the file so the user knows which write failed.
    try {
        s.write(dir / "no-such-folder" / "corvane_config.ini");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("corvane_config.ini"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvane
