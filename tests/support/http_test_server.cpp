#include "support/http_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

HttpTestServer::HttpTestServer(const std::string& bind, const std::string& tls_cert)
    : bind_(bind), tls_(!tls_cert.empty()) {
    std::filesystem::create_directories(dir_ / "files");
    set_rules("{}");
    const std::string script = CORVANE_HTTP_SERVER_SCRIPT;
    std::vector<std::string> args = {"python3",     script,
                                     "--root",      (dir_ / "files").string(),
                                     "--bind",      bind_,
                                     "--log",       (dir_ / "requests.log").string(),
                                     "--rules",     (dir_ / "rules.json").string(),
                                     "--port-file", (dir_ / "port").string()};
    if (tls_) {
        args.push_back("--tls-cert");
        args.push_back(tls_cert);
    }
    const std::string log = (dir_ / "server.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Keep the test's own output free of the server's, and never hold its pipes open.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp("python3", argv.data());
        ::_exit(127);
    }
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        std::ifstream in(dir_ / "port");
        if (!(in >> port_)) {
            port_ = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (port_ == 0) {
        throw std::runtime_error("the test HTTP server did not start on " + bind_);
    }
}

HttpTestServer::~HttpTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string HttpTestServer::base_url() const {
    return (tls_ ? "https://" : "http://") + bind_ + ":" + std::to_string(port_);
}

void HttpTestServer::put(const std::string& path, const std::string& contents) const {
    const auto file = dir_.path() / "files" / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

void HttpTestServer::set_rules(const std::string& json) const {
    const auto tmp = dir_ / "rules.json.tmp";
    std::ofstream(tmp) << json;
    std::filesystem::rename(tmp, dir_ / "rules.json");
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    std::vector<Request> out;
    std::ifstream in(dir_ / "requests.log");
    std::string line;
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
            r.headers[name] = colon == std::string::npos ? "" : field.substr(colon + 2);
        }
        out.push_back(std::move(r));
    }
    return out;
}

void HttpTestServer::clear_log() const {
    std::error_code ec;
    std::filesystem::remove(dir_ / "requests.log", ec);
}

}  // namespace corvane::testing
