/*
 * Wraps two Python helper servers, each run through HelperProcess with a TempDir of its own.
 * HttpTestServer serves a files folder, takes per-path rules from a JSON file, and logs requests,
 * which requests() parses back. ConnectProxy logs the CONNECT requests it carries. In both classes
 * dir_ is declared before process_, so the helper is killed before its folder is removed.
 */
#include "support/http_test_server.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace corvane::testing {

HttpTestServer::HttpTestServer(const std::string& bind, const std::string& tls_cert)
    : bind_(bind), tls_(!tls_cert.empty()) {
    std::filesystem::create_directories(dir_ / "files");
    // An empty rule set is written before the script is started with that file's path.
    set_rules("{}");
    std::vector<std::string> args = {"python3", CORVANE_HTTP_SERVER_SCRIPT,
                                     "--root",  (dir_ / "files").string(),
                                     "--bind",  bind_,
                                     "--log",   (dir_ / "requests.log").string(),
                                     "--rules", (dir_ / "rules.json").string()};
    if (tls_) {
        args.push_back("--tls-cert");
        args.push_back(tls_cert);
    }
    process_ = std::make_unique<HelperProcess>(args, dir_ / "port", dir_ / "server.log");
}

std::string HttpTestServer::base_url() const {
    return (tls_ ? "https://" : "http://") + bind_ + ":" + std::to_string(process_->port());
}

void HttpTestServer::put(const std::string& path, const std::string& contents,
                         int64_t mtime) const {
    const auto file = dir_.path() / "files" / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    // A value of 0 leaves the file's times as they are. Otherwise the access and modification
    // times both become mtime.
    if (mtime != 0) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

void HttpTestServer::set_rules(const std::string& json) const {
    // The rules are written beside the live file and renamed over it, so the server never reads a
    // half-written rules file; rename replaces the file atomically within one file system.
    const auto tmp = dir_ / "rules.json.tmp";
    std::ofstream(tmp) << json;
    std::filesystem::rename(tmp, dir_ / "rules.json");
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    std::vector<Request> out;
    std::ifstream in(dir_ / "requests.log");
    std::string line;
    // Each log line is tab-separated: first the method and path, then Name: value fields. For
    // example, GET /user.csv, a tab, then Range: bytes=0-99 gives method GET, path /user.csv and
    // headers["range"] = "bytes=0-99".
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        Request r;
        std::getline(fields, field, '\t');
        const size_t blank = field.find(' ');
        r.method = field.substr(0, blank);
        r.path = field.substr(blank + 1);
        while (std::getline(fields, field, '\t')) {
            const size_t colon = field.find(": ");
            std::string name = field.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // A field without ": " becomes a header of that whole name with an empty value, and a
            // repeated name keeps its last value.
            r.headers[name] = colon == std::string::npos ? "" : field.substr(colon + 2);
        }
        out.push_back(std::move(r));
    }
    return out;
}

void HttpTestServer::clear_log() const {
    // A missing log is not an error, so the error code is ignored.
    std::error_code ec;
    std::filesystem::remove(dir_ / "requests.log", ec);
}

ConnectProxy::ConnectProxy() {
    process_ = std::make_unique<HelperProcess>(
        std::vector<std::string>{"python3", CORVANE_CONNECT_PROXY_SCRIPT, "--bind", "127.0.0.1",
                                 "--log", (dir_ / "requests.log").string()},
        dir_ / "port", dir_ / "proxy.log");
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(process_->port());
}

std::string ConnectProxy::requests() const { return TempDir::read_path(dir_ / "requests.log"); }

}  // namespace corvane::testing
