// Download throughput: the program's HTTP download (libcurl, 64 KiB chunks streamed to a
// file) against the curl command, on the same 30 MB file from the tests' HTTP server on
// loopback, in the same run. Prints both times and the throughput ratio (goal: >= 0.95x).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "acquire/http_get.h"
#include "bench_stats.h"

namespace {

using corvane::bench::Clock;
using corvane::bench::median;
using corvane::bench::seconds_since;

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "corvane-download-bench";
    // Clearing the directory first means a port file left by an earlier run cannot be read as this
    // run's port.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "files");
    {
        std::ofstream out(dir / "files" / "user.csv", std::ios::binary);
        const std::string line = "3100001,N0CALL,First,Last,City,State,Country\r\n";
        // This writes whole 46-byte lines until at least 30,000,000 bytes are out: 652,174 lines,
        // which is 30,000,004 bytes.
        for (size_t n = 0; n < 30'000'000; n += line.size()) {
            out << line;
        }
    }
    // The rules file must exist before the server starts, so it is written ahead of the fork.
    std::ofstream(dir / "rules.json") << "{}";
    const pid_t server = ::fork();
    // In the child, _exit(127) runs only if exec failed, and it skips the flushing and destructors
    // of the copied parent state.
    if (server == 0) {
        ::execlp("python3", "python3", CORVANE_HTTP_SERVER_SCRIPT, "--root",
                 (dir / "files").c_str(), "--log", "/dev/null", "--rules",
                 (dir / "rules.json").c_str(), "--port-file", (dir / "port").c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int port = 0;
    // This polls up to 500 times at 10 ms, about 5 s in all. A missing file, or one not yet
    // holding a number, leaves port at 0 and waits again.
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::ifstream in(dir / "port");
        if (!(in >> port)) {
            port = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/user.csv";
    // The real file size (30,000,004) is the numerator for both MB/s figures.
    const auto size = std::filesystem::file_size(dir / "files" / "user.csv");
    std::vector<double> ours;
    std::vector<double> theirs;
    // Each round times the program and then curl back to back, so both see similar conditions; the
    // medians smooth out outliers.
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        const int fd = ::open((dir / "ours").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        corvane::HttpGetRequest request;
        request.url = url;
        // Any reply head is accepted. A short or failed write makes the chunk callback return
        // false.
        corvane::http_get(
            request, [](const corvane::HttpReplyHead&) { return true; },
            [fd](const char* data, size_t n) {
                return ::write(fd, data, n) == static_cast<ssize_t>(n);
            });
        ::close(fd);
        ours.push_back(seconds_since(start));

        start = Clock::now();
        const std::string command = "curl -s -o " + (dir / "theirs").string() + " " + url;
        // A failed curl run is reported, but its time is still recorded.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
        }
        theirs.push_back(seconds_since(start));
    }
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    const double o = median(ours);
    const double t = median(theirs);
    std::printf("file: %.1f MB from %s\n", static_cast<double>(size) / 1e6, url.c_str());
    std::printf("program: %.1f ms (%.0f MB/s)\ncurl:    %.1f ms (%.0f MB/s)\n", o * 1000,
                static_cast<double>(size) / o / 1e6, t * 1000, static_cast<double>(size) / t / 1e6);
    // The ratio is curl time over program time, so above 1 means the program is faster. For
    // example, curl 300 ms and program 310 ms gives 0.97x.
    std::printf("throughput ratio (program / curl): %.2fx\n", t / o);
    std::filesystem::remove_all(dir);
    return 0;
}
