#pragma once

#include <cstdint>
#include <string>

#include "acquire/http_get.h"

namespace corvane {

// What the local copy of a download is the beginning of: the whole file's size and the
// validators of the reply that began it. A resumed reply must describe the same file.
struct CopyIdentity {
    bool known = false;
    std::string source;  // the address whose reply began it
    uint64_t total = 0;  // 0 when the reply that began it announced no size
    std::string etag;
    std::string last_modified;
};

// What to do with a reply, decided from its head alone.
struct ReplyDecision {
    enum class Action {
        Append,        // a 206 that continues the local copy
        Fresh,         // a reply that holds the whole file: the local copy starts afresh
        AlreadyWhole,  // a 416 for the bytes after a copy that is already whole
        StartAfresh,   // the reply is of another file than the local copy: drop the copy
        Fail,          // a failed attempt; error says why
    };
    Action action = Action::Fail;
    uint64_t total = 0;     // the expected size of the whole file; 0 when unknown
    CopyIdentity identity;  // what the local copy is a beginning of after this reply
    std::string error;
};

// source: the address asked; held: the bytes of the local copy the request asked to continue
// (have_copy: whether it asked at all, with "Range: bytes={held}-"). A resumed reply must
// announce the same total as the reply that began the copy, and the same Last-Modified where
// both give one; the ETag counts only at the same address (entity tags belong to a server).
ReplyDecision judge_reply(const std::string& source, const HttpReplyHead& head, bool have_copy,
                          uint64_t held, const CopyIdentity& identity);

}  // namespace corvane
