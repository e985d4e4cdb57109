/*
 * Checks the guard that tells a downloaded database from an empty file or an HTML or XML page, and
 * the parser that turns od hex output back into raw bytes.
 */
#include "acquire/database_check.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(DatabaseCheck, EmptyFilesAndWebPagesAreNotDatabases) {
    const struct {
        std::string head;
        bool database;
    } cases[] = {
        {"", false},
        {"<!DOCTYPE html>\n<html>", false},
        {"\xEF\xBB\xBF  \r\n<HTML><head>", false},
        {"<?xml version=\"1.0\"?><Error>", false},
        {"1023001\tBD1AAA\tZhang\n", true},
        {"RADIO_ID,CALLSIGN,FIRST_NAME\r\n", true},
        {"\xEF\xBB\xBFRADIO_ID,CALLSIGN", true},
        {"   \n", true},  // blank, but not empty: left to the merge and the radio
    };
    // An empty reason means the head passed. A leading byte-order mark and blanks are skipped
    // before the markup is looked for.
    for (const auto& c : cases) {
        EXPECT_EQ(why_not_a_database(c.head).empty(), c.database) << c.head;
    }
}

TEST(DatabaseCheck, ReadsTheBytesOfAnOdListing) {
    EXPECT_EQ(bytes_from_od_listing(" 3c 21 44\n 0a 00 ff\n"), std::string("<!D\n\0\xff", 6));
    EXPECT_EQ(bytes_from_od_listing(""), "");
    EXPECT_EQ(bytes_from_od_listing("od: /tmp/x: No such file"), "");
    // A cut-off hex pair makes the whole result empty, not a partial string.
    EXPECT_EQ(bytes_from_od_listing(" 3c 2"), "");
}

}  // namespace
}  // namespace corvane
