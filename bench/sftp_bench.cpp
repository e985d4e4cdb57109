// SFTP throughput over a link with 20 ms of added one-way latency (a delaying proxy in front
// of the test hotspot's sshd): the program's upload (whole, and appending from the first
// byte as an import does) and download of a 30 MB file, against OpenSSH's sftp put and get
// over the same link in the same run. Prints the times and the throughput ratios
// (goal: >= 0.9x of OpenSSH for each). Needs root, like the hotspot tests.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_stats.h"
#include "session/sftp_channel.h"
#include "session/ssh_session.h"
#include "support/temp_dir.h"
#include "support/test_hotspot.h"

namespace {

using corvane::bench::Clock;
using corvane::bench::median;
using corvane::bench::seconds_since;

constexpr int kRounds = 3;

double run_openssh(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds_since(start);
}

}  // namespace

int main() {
    std::string why;
    if (!corvane::testing::TestHotspot::available(&why)) {
        std::fprintf(stderr, "sftp_bench: %s\n", why.c_str());
        return 1;
    }
    corvane::testing::TempDir dir;
    corvane::testing::TestHotspot hotspot;
    const int port = hotspot.add_delay(20);
    const auto local = dir / "user.csv";
    {
        std::ofstream out(local, std::ios::binary);
        const std::string line = "3100001,N0CALL,First,Last,City,State,Country\r\n";
        for (size_t n = 0; n < 30'000'000; n += line.size()) {
            out << line;
        }
    }
    const auto size = static_cast<double>(std::filesystem::file_size(local));
    const std::string key = (dir / "key").string();
    std::system(("ssh-keygen -q -t ed25519 -N '' -f " + key).c_str());
    hotspot.authorize(key + ".pub");
    const std::string sftp = "sftp -q -b " + (dir / "batch").string() + " -i " + key + " -P " +
                             std::to_string(port) +
                             " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                             "-o BatchMode=yes pi-star@" +
                             hotspot.ip() + " >/dev/null 2>&1";

    corvane::SshConnectOptions options;
    options.known_hosts = dir / "known_hosts";
    options.port = port;
    auto session = std::make_shared<corvane::SshSession>();
    session->connect(hotspot.ip(), "pi-star", corvane::testing::TestHotspot::kPassword, options);

    std::vector<double> put, append, get, ssh_put, ssh_get;
    for (int round = 0; round < kRounds; ++round) {
        corvane::SftpChannel channel(session, std::chrono::minutes(5));
        auto start = Clock::now();
        channel.put(local, "/tmp/ours.csv");
        put.push_back(seconds_since(start));
        channel.remove_quietly("/tmp/appended.csv");
        start = Clock::now();
        channel.append(local, 0, "/tmp/appended.csv", [](uint64_t) {});
        append.push_back(seconds_since(start));
        start = Clock::now();
        channel.get("/tmp/ours.csv", dir / "back.csv");
        get.push_back(seconds_since(start));
        if (corvane::testing::read_file(dir / "back.csv") != corvane::testing::read_file(local)) {
            std::fprintf(stderr, "the downloaded copy differs\n");
            return 1;
        }
        channel.close();

        std::ofstream(dir / "batch") << "put " << local.string() << " /tmp/theirs.csv\n";
        ssh_put.push_back(run_openssh(sftp));
        std::ofstream(dir / "batch")
            << "get /tmp/theirs.csv " << (dir / "theirs.csv").string() << "\n";
        ssh_get.push_back(run_openssh(sftp));
    }
    auto report = [&](const char* what, double ours, double theirs) {
        std::printf("%-9s Corvane %.2f s (%.1f MB/s)   OpenSSH sftp %.2f s (%.1f MB/s)   %.2fx\n",
                    what, ours, size / ours / 1e6, theirs, size / theirs / 1e6, theirs / ours);
    };
    std::printf("30 MB over a link with 20 ms one-way delay, median of %d\n", kRounds);
    report("upload", median(put), median(ssh_put));
    report("append", median(append), median(ssh_put));
    report("download", median(get), median(ssh_get));
    return 0;
}
