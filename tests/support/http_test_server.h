#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace corvane::testing {

// The tests' HTTP server (tests/hotspot/http_server.py) in a process of its own: serves the
// files put into it, honours Range, logs every request, and misbehaves per path on request.
class HttpTestServer {
  public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
    };

    // bind: 127.0.0.1, or the test bridge's 10.231.7.1 for the hotspots to reach.
    // tls_cert: a PEM file holding the certificate and its key, to serve HTTPS.
    explicit HttpTestServer(const std::string& bind = "127.0.0.1",
                            const std::string& tls_cert = "");
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::string base_url() const;
    // Publishes a file; mtime (seconds since the epoch) fixes its Last-Modified, as two
    // servers that hold the same copy would give it.
    void put(const std::string& path, const std::string& contents, int64_t mtime = 0) const;
    // The rules as JSON, for example {"/user.csv": {"break_after": 1000, "times": 1}}.
    void set_rules(const std::string& json) const;
    std::vector<Request> requests() const;
    void clear_log() const;

  private:
    TempDir dir_;
    std::string bind_;
    bool tls_ = false;
    std::unique_ptr<HelperProcess> process_;
};

// A forward proxy that speaks CONNECT (tests/hotspot/connect_proxy.py), on loopback.
class ConnectProxy {
  public:
    ConnectProxy();
    // "http://127.0.0.1:PORT", for https_proxy.
    std::string url() const;
    // The CONNECT requests it carried, one "CONNECT host:port" per line.
    std::string requests() const;

  private:
    TempDir dir_;
    std::unique_ptr<HelperProcess> process_;
};

}  // namespace corvane::testing
