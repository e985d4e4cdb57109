/*
 * Runs one HTTP GET through libcurl's easy interface and streams the reply to two caller
 * callbacks. http_get sets up a fresh handle and points both libcurl callbacks at one Transfer on
 * its stack. on_header rebuilds a HttpReplyHead for each reply head libcurl sees and hands over
 * the first final one. on_body forwards body bytes, handing over the head first if it has not gone
 * yet. A callback returning false sets Transfer::aborted and stops libcurl, after which http_get
 * returns quietly instead of throwing.
 */
#include "acquire/http_get.h"

#include "common/text_lines.h"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace corvane {
namespace {

constexpr long kChunkSize = 65536;

// curl_global_init must run once before any easy handle is made; std::call_once keeps that true
// even when several threads start downloads at once.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips trailing CR, LF and spaces, then leading spaces: a raw value ' 1234' followed by CR LF
// becomes '1234', and a value of only blanks becomes empty.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

// State shared by on_header and on_body for one call to http_get; the callback pointers refer to
// http_get's own arguments, so a Transfer must not outlive that call.
struct Transfer {
    CURL* curl;
    const std::function<bool(const HttpReplyHead&)>* on_head;
    const std::function<bool(const char*, size_t)>* on_chunk;
    HttpReplyHead head;
    bool has_location = false;
    // Set before on_head is called, so on_head runs at most once, whichever path reaches it first.
    bool head_delivered = false;
    bool aborted = false;
};

// libcurl calls this for each status line, header line and blank line of every reply, redirects
// and interim replies included; returning anything but size * count makes libcurl abort.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new reply (after a redirect or a 100 Continue): forget the previous headers.
        t->head = {};
        t->has_location = false;
        std::istringstream fields(line);
        std::string version;
        // Reads the number after the protocol word: 'HTTP/1.1 206 Partial Content' gives 206,
        // which libcurl's own code may replace when the head ends.
        fields >> version >> t->head.status;
        return size * count;
    }
    if (line == "\r\n" || line == "\n") {
        // The end of a reply's headers: the final reply is handed over before its body.
        // The status is libcurl's own reading of this reply (never a proxy's CONNECT answer).
        long code = 0;
        if (curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0) {
            t->head.status = code;
        }
        // A 3xx counts as interim only with Location, because FOLLOWLOCATION will chase it: a 301
        // with Location is skipped, while a 304 without one is delivered as final.
        const bool interim = t->head.status < 200 ||
                             (t->head.status >= 300 && t->head.status < 400 && t->has_location);
        if (!interim && !t->head_delivered) {
            t->head_delivered = true;
            if (!(*t->on_head)(t->head)) {
                t->aborted = true;
                return 0;
            }
        }
        return size * count;
    }
    // Lines without a colon are ignored and names are compared case-insensitively; Location only
    // sets a flag because its value is never used.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        const std::string name = ascii_lower(line.substr(0, colon));
        if (name == "location") {
            t->has_location = true;
        } else if (name == "content-range") {
            t->head.content_range = trimmed(line.substr(colon + 1));
        } else if (name == "content-length") {
            t->head.content_length = trimmed(line.substr(colon + 1));
        } else if (name == "etag") {
            t->head.etag = trimmed(line.substr(colon + 1));
        } else if (name == "last-modified") {
            t->head.last_modified = trimmed(line.substr(colon + 1));
        }
    }
    return size * count;
}

// If no final head has been handed over by the first body bytes, it goes to on_head now, so
// on_head always precedes the first on_chunk.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->head_delivered) {
        t->head_delivered = true;
        if (!(*t->on_head)(t->head)) {
            t->aborted = true;
            return 0;
        }
    }
    const size_t n = size * count;
    if (n == 0) {
        return 0;
    }
    // Returning a count other than n makes libcurl stop with a write error; aborted marks that
    // error as one the callback asked for.
    if (!(*t->on_chunk)(data, n)) {
        t->aborted = true;
        return 0;
    }
    return n;
}

// The system's trusted certificates followed by the extra ones.
std::string combined_ca(const std::string& extra) {
    // Only the first readable bundle of the two system paths is used; if neither exists, only the
    // extra file's certificates are trusted.
    std::ostringstream pem;
    for (const char* system :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        std::ifstream in(system);
        if (in) {
            pem << in.rdbuf() << "\n";
            break;
        }
    }
    std::ifstream in(extra);
    if (!in) {
        throw std::runtime_error("无法读取证书文件 " + extra);
    }
    pem << in.rdbuf();
    return pem.str();
}

}  // namespace

void http_get(const HttpGetRequest& request,
              const std::function<bool(const HttpReplyHead&)>& on_head,
              const std::function<bool(const char* data, size_t size)>& on_chunk) {
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        throw std::runtime_error("curl_easy_init failed");
    }
    CURL* c = curl.get();
    Transfer transfer{c, &on_head, &on_chunk, {}, false, false};
    struct curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Connection: keep-alive");
    headers = curl_slist_append(headers, "Accept: application/octet-stream");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                            curl_slist_free_all);
    // An open-ended range: range_from 1000 gives '1000-', which libcurl sends as 'Range:
    // bytes=1000-'.
    const std::string range = std::to_string(request.range_from) + "-";
    // Holds the PEM text behind CURLOPT_CAINFO_BLOB; the blob uses CURL_BLOB_NOCOPY, so this
    // string must live until curl_easy_perform returns, hence its place at function scope.
    std::string ca;
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_USERAGENT,
                     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                     "Gecko) Chrome/91.0.4472.124 Safari/537.36");
    if (request.send_range) {
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    }
    // Through an HTTPS proxy, the proxy's "200 Connection established" is not the server's
    // reply: only the final reply's head reaches the header callback.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout.count()));
    // "Each wait for data": a transfer that moves nothing for the whole time-out ends.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_bundle.empty()) {
        ca = combined_ca(request.ca_bundle);
        curl_blob blob{ca.data(), ca.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kChunkSize);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = curl_easy_perform(c);
    // A callback's abort makes curl_easy_perform return an error code, so the flag is checked
    // first to keep it from becoming an exception.
    if (transfer.aborted) {
        return;  // the callback's own error has been recorded by the caller
    }
    if (rc != CURLE_OK) {
        throw std::runtime_error(curl_easy_strerror(rc));
    }
    if (!transfer.head_delivered) {
        // A reply without a body.
        transfer.head_delivered = true;
        // on_head's answer is not consulted here, since no body remains to refuse.
        on_head(transfer.head);
    }
}

}  // namespace corvane
