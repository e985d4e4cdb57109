/*
 * Reads the reply headers printed by wget's spider mode and compares two such readings. Request
 * lines set the current address, and each reply line starts a new PublishedFile, so the last reply
 * in the log is the one returned.
 */
#include "acquire/published_file.h"

#include <algorithm>

#include "common/text_lines.h"

namespace corvane {
std::optional<PublishedFile> published_file_from_wget_log(std::string_view log) {
    std::string url;
    std::optional<PublishedFile> reply;
    for (const std::string& line : split_lines(log)) {
        // "--2026-12-17 01:50:17--  http://host/etc/DMRIds.dat" starts each request.
        if (line.starts_with("--")) {
            // The separator must come after the timestamp; a line like '--  x' with nothing before
            // it keeps the previous address.
            if (const size_t at = line.find("--  "); at != std::string::npos && at > 2) {
                url = trim(line.substr(at + 4));
            }
            continue;
        }
        // "  HTTP/1.1 200 OK" starts a reply; "  Name: value" lines follow it.
        if (line.starts_with("  HTTP/")) {
            reply = PublishedFile{};
            reply->url = url;
            // Takes three characters after the first space: 'HTTP/1.1 200 OK' gives 200, and
            // anything that is not three digits gives 0.
            const std::string status = trim(line).substr(trim(line).find(' ') + 1, 3);
            reply->status =
                std::all_of(status.begin(), status.end(), ::isdigit) && status.size() == 3
                    ? std::stoi(status)
                    : 0;
            continue;
        }
        const size_t colon = line.find(": ");
        // Header lines that come before the first reply or are not indented are ignored.
        if (!reply || !line.starts_with("  ") || colon == std::string::npos) {
            continue;
        }
        const std::string name = ascii_lower(trim(line.substr(0, colon)));
        const std::string value = trim(line.substr(colon + 2));
        if (name == "content-length") {
            reply->length = value;
        } else if (name == "last-modified") {
            reply->last_modified = value;
        } else if (name == "etag") {
            reply->etag = value;
        }
    }
    return reply;
}

bool is_same_published_file(const PublishedFile& began, const PublishedFile& now) {
    // Empty validators must match exactly, so a length that appears or disappears counts as a
    // change.
    return !began.url.empty() && began.url == now.url && began.status == 200 && now.status == 200 &&
           !(began.length.empty() && began.last_modified.empty() && began.etag.empty()) &&
           began.length == now.length && began.last_modified == now.last_modified &&
           began.etag == now.etag;
}

}  // namespace corvane
