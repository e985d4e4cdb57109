// Decisions about a download from what the server said, without a server.
#include <gtest/gtest.h>

#include "acquire/published_file.h"
#include "acquire/range_reply.h"

namespace corvane {
namespace {

using Action = ReplyDecision::Action;

// Builds a reply head with fields in the order status, Content-Range, Content-Length, ETag,
// Last-Modified. An empty string stands for a header that was not sent.
HttpReplyHead head(long status, std::string range = "", std::string length = "",
                   std::string etag = "", std::string modified = "") {
    return {status, std::move(range), std::move(length), std::move(etag), std::move(modified)};
}

TEST(JudgeReply, ResumesOnlyTheSameFileFromTheBytesHeld) {
    const std::string mirror = "http://mirror/DMRIds.dat";
    const std::string registry = "https://registry/static/dmrid.dat";
    // The identity recorded when the partial copy began: from mirror, 1000 bytes total, with an
    // ETag and a date. Every row resumes from 400 bytes held.
    const CopyIdentity began{true, mirror, 1000, "\"m1\"", "Tue, 01 Dec 2026 00:00:00 GMT"};
    const struct {
        const char* what;
        std::string source;
        HttpReplyHead reply;
        Action action;
    } cases[] = {
        {"same file, same server", mirror,
         head(206, "bytes 400-999/1000", "600", "\"m1\"", "Tue, 01 Dec 2026 00:00:00 GMT"),
         Action::Append},
        {"another server's etag does not count", registry,
         head(206, "bytes 400-999/1000", "600", "\"r7\"", "Tue, 01 Dec 2026 00:00:00 GMT"),
         Action::Append},
        {"a new etag at the same server", mirror, head(206, "bytes 400-999/1000", "600", "\"m2\""),
         Action::StartAfresh},
        {"another total", registry, head(206, "bytes 400-1099/1100"), Action::StartAfresh},
        {"another date", registry,
         head(206, "bytes 400-999/1000", "", "", "Wed, 02 Dec 2026 00:00:00 GMT"),
         Action::StartAfresh},
        {"a range that starts elsewhere", mirror, head(206, "bytes 1177-999/1000"), Action::Fail},
        {"a 206 without Content-Range", mirror, head(206, "", "600"), Action::Fail},
        {"a whole file instead", registry, head(200, "", "1100"), Action::Fresh},
        {"416 for a copy of another size", mirror, head(416, "bytes */1000"), Action::Fail},
        {"416 that shows another total", mirror, head(416, "bytes */400"), Action::StartAfresh},
        {"not found", mirror, head(404), Action::Fail},
    };
    // The ETag counts only when the source equals the recorded one; the total and the date always
    // count. A mismatch starts afresh. A range that starts away from the held bytes, or a 206
    // without a range, fails. A 200 begins fresh. A 416 starts afresh when its total differs from
    // the recorded one, and otherwise fails while bytes are missing.
    for (const auto& c : cases) {
        const ReplyDecision d = judge_reply(c.source, c.reply, true, 400, began);
        EXPECT_EQ(d.action, c.action) << c.what << ": " << d.error;
    }
    // A 416 whose total equals the bytes held means the copy is already complete.
    EXPECT_EQ(judge_reply(mirror, head(416, "bytes */1000"), true, 1000, began).action,
              Action::AlreadyWhole);
    // The error quotes the server's Content-Range and the byte count held.
    EXPECT_EQ(judge_reply(mirror, head(206, "bytes 1177-999/1000"), true, 400, began).error,
              "服务器返回的范围与已下载的部分不符: bytes 1177-999/1000，已有400字节");
    // An empty copy continues whatever the server holds, and takes on its identity.
    const auto fresh = judge_reply(registry, head(206, "bytes 0-99/100", "100", "\"r1\""), true, 0,
                                   CopyIdentity{});
    // With nothing held and an empty identity, any range is continued, and the reply's total and
    // the requested source become the new identity.
    EXPECT_EQ(fresh.action, Action::Append);
    EXPECT_EQ(fresh.identity.total, 100u);
    EXPECT_EQ(fresh.identity.source, registry);
}

// The parser follows the 301 and keeps the URL of the last request and the headers of its final
// reply. A different ETag or status makes two replies differ, and a reply with no ETag, length or
// date never matches, not even itself.
TEST(PublishedFile, ReadsTheFinalReplyOfAWgetLogAndComparesItsValidators) {
    const std::string log =
        "Spider mode enabled. Check if remote file exists.\n"
        "--2026-12-17 01:50:17--  http://10.231.7.1:8000/etc/DMRIds.dat\n"
        "Connecting to 10.231.7.1:8000... connected.\n"
        "HTTP request sent, awaiting response... \n"
        "  HTTP/1.1 301 Moved Permanently\n"
        "  Location: /files/DMRIds.dat\n"
        "--2026-12-17 01:50:17--  http://10.231.7.1:8000/files/DMRIds.dat\n"
        "  HTTP/1.1 200 OK\n"
        "  Content-Length: 5000\n"
        "  Last-Modified: Thu, 17 Dec 2026 01:50:17 GMT\n"
        "  ETag: \"17-1388\"\n"
        "Length: 5000 [application/octet-stream]\n"
        "Remote file exists.\n";
    const auto began = published_file_from_wget_log(log);
    ASSERT_TRUE(began);
    EXPECT_EQ(began->url, "http://10.231.7.1:8000/files/DMRIds.dat");
    EXPECT_EQ(began->status, 200);
    EXPECT_EQ(began->length, "5000");
    EXPECT_EQ(began->etag, "\"17-1388\"");
    EXPECT_TRUE(is_same_published_file(*began, *began));
    PublishedFile changed = *began;
    changed.etag = "\"18-1390\"";
    EXPECT_FALSE(is_same_published_file(*began, changed));
    PublishedFile missing = *began;
    missing.status = 404;
    EXPECT_FALSE(is_same_published_file(*began, missing));
    // A reply without any validator proves nothing.
    const PublishedFile bare{began->url, 200, "", "", ""};
    EXPECT_FALSE(is_same_published_file(bare, bare));
    // A log with no HTTP reply gives no value.
    EXPECT_FALSE(published_file_from_wget_log("wget: unable to resolve host address\n"));
}

}  // namespace
}  // namespace corvane
