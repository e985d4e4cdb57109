/*
 * Decides from a reply's head whether a download continues its local copy, restarts it, is already
 * complete or has failed. Content-Range and Content-Length text is parsed strictly into numbers.
 * same_file checks a resumed reply against the CopyIdentity recorded when the copy began.
 * judge_reply returns a ReplyDecision carrying the action, the expected total and the identity to
 * keep.
 */
#include "acquire/range_reply.h"

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

// A whole number, or nothing.
std::optional<uint64_t> whole_number(const std::string& text) {
    // At most 19 digits keeps stoull within uint64_t, whose largest value has 20; signs, spaces
    // and empty text give nothing.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoull(text);
}

struct ContentRange {
    std::optional<uint64_t> first;  // nothing for "bytes */N"
    uint64_t total = 0;
};

// "bytes 100-199/1000" or "bytes */1000".
std::optional<ContentRange> parse_content_range(const std::string& value) {
    if (value.rfind("bytes ", 0) != 0) {
        return std::nullopt;
    }
    const std::string rest = value.substr(6);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const auto total = whole_number(rest.substr(slash + 1));
    if (!total) {
        return std::nullopt;
    }
    const std::string range = rest.substr(0, slash);
    if (range == "*") {
        return ContentRange{std::nullopt, *total};
    }
    const size_t dash = range.find('-');
    // The end offset is only checked to be a number, never against the start or total: 'bytes
    // 100-199/1000' gives first 100 and total 1000, while 'bytes 100-/1000' is rejected.
    const auto first = whole_number(range.substr(0, dash));
    if (dash == std::string::npos || !first || !whole_number(range.substr(dash + 1))) {
        return std::nullopt;
    }
    return ContentRange{first, *total};
}

// Whether a reply describes the same file as the one the copy began with. Validators are
// compared where both replies give them.
bool same_file(const CopyIdentity& copy, const std::string& source, uint64_t total,
               const HttpReplyHead& head) {
    const bool same_source = copy.source == source;
    // An unknown identity never matches, so a copy without one is dropped rather than resumed.
    return copy.known && copy.total == total &&
           (!same_source || copy.etag.empty() || head.etag.empty() || copy.etag == head.etag) &&
           (copy.last_modified.empty() || head.last_modified.empty() ||
            copy.last_modified == head.last_modified);
}

ReplyDecision fail(std::string error) {
    ReplyDecision d;
    d.error = std::move(error);
    return d;
}

}  // namespace

ReplyDecision judge_reply(const std::string& source, const HttpReplyHead& head, bool have_copy,
                          uint64_t held, const CopyIdentity& identity) {
    using Action = ReplyDecision::Action;
    const std::string bad_status = "服务器返回非成功状态码: " + std::to_string(head.status);
    ReplyDecision d;
    if (head.status == 416 && have_copy) {
        const auto range = parse_content_range(head.content_range);
        if (!range || range->first || range->total != held || held == 0) {
            return fail(bad_status);
        }
        if (!same_file(identity, source, range->total, head)) {
            d.action = Action::StartAfresh;
            return d;
        }
        d.action = Action::AlreadyWhole;
        d.total = range->total;
        d.identity = identity;
        return d;
    }
    if (head.status == 200) {
        // The whole file, also when a range was asked for.
        d.action = Action::Fresh;
        // The total comes from Content-Range when present, else from Content-Length, else stays 0
        // for unknown.
        if (!head.content_range.empty()) {
            const auto range = parse_content_range(head.content_range);
            if (!range) {
                return fail("无效的Content-Range: " + head.content_range);
            }
            d.total = range->total;
        } else if (!head.content_length.empty()) {
            const auto length = whole_number(head.content_length);
            if (!length) {
                return fail("无效的Content-Length: " + head.content_length);
            }
            d.total = *length;
        }
        d.identity = {true, source, d.total, head.etag, head.last_modified};
        return d;
    }
    // A 416 without a local copy also ends here as a failure.
    if (head.status != 206) {
        return fail(bad_status);
    }
    if (head.content_range.empty()) {
        return fail("服务器的206回复缺少Content-Range");
    }
    const auto range = parse_content_range(head.content_range);
    if (!range || !range->first) {
        return fail("无效的Content-Range: " + head.content_range);
    }
    // The reply must start exactly at the held size: held 500 with 'bytes 500-999/1000' appends
    // toward 1000 bytes, while 'bytes 400-999/1000' fails.
    if (*range->first != held) {
        return fail("服务器返回的范围与已下载的部分不符: " + head.content_range + "，已有" +
                    std::to_string(held) + "字节");
    }
    d.total = range->total;
    // With nothing held yet, this 206 begins the copy and supplies its identity.
    if (held == 0) {
        d.identity = {true, source, range->total, head.etag, head.last_modified};
    } else if (same_file(identity, source, range->total, head)) {
        d.identity = identity;
    } else {
        d.action = Action::StartAfresh;
        return d;
    }
    d.action = Action::Append;
    return d;
}

}  // namespace corvane
