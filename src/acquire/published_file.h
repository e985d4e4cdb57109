#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What a server said of the file at an address, read off the log of "wget --spider -S":
// the address asked for and the final reply's status and validators.
struct PublishedFile {
    std::string url;
    int status = 0;
    std::string length;  // Content-Length
    std::string last_modified;
    std::string etag;
};

// Nothing when the log holds no reply.
std::optional<PublishedFile> published_file_from_wget_log(std::string_view log);

// Whether a copy begun when the server published `began` may be continued now that it
// publishes `now`: the same address, both answered 200, and every validator unchanged (at
// least one of them given).
bool is_same_published_file(const PublishedFile& began, const PublishedFile& now);

}  // namespace corvane
