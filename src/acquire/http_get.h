#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// One HTTP GET whose body is streamed to a sink in chunks, with libcurl: a new connection,
// redirects followed, certificates verified (with extra trusted certificates when given),
// the system's proxy settings, a time-out for connecting and for each wait for data.
struct HttpGetRequest {
    std::string url;
    // Sent as "Range: bytes={range_from}-" when set.
    bool send_range = false;
    uint64_t range_from = 0;
    std::chrono::seconds timeout{120};
    // A PEM file of certificates to trust besides the system's; empty for none.
    std::string ca_bundle;
};

struct HttpReplyHead {
    long status = 0;
    std::string content_range;  // empty when absent
    std::string content_length;
    std::string etag;
    std::string last_modified;
};

// Calls on_head once the final reply's headers are in (returning false aborts the transfer),
// then on_chunk for each piece of the body (returning false aborts). Throws
// std::runtime_error with libcurl's message when the transfer fails.
void http_get(const HttpGetRequest& request,
              const std::function<bool(const HttpReplyHead&)>& on_head,
              const std::function<bool(const char* data, size_t size)>& on_chunk);

}  // namespace corvane
