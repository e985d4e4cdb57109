// The LAN scan of a silent /24, swept inside the lab network namespace (its only link is its
// own bridge, with nothing on it but the lab's own address), against nmap's connect scan of
// the same /24 in the same run. Prints both times (goal for Corvane: at most 1.3 s) and the
// number of connections the scan began. Needs root; never scans anywhere but the lab.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_stats.h"
#include "shell/corvane.h"
#include "support/lab_network.h"
#include "support/recording_port.h"

namespace {

using corvane::bench::Clock;
using corvane::bench::median;
using corvane::bench::seconds_since;

}  // namespace

int main() {
    std::string why;
    if (!corvane::testing::LabNetwork::available(&why)) {
        std::fprintf(stderr, "scan_bench: %s\n", why.c_str());
        return 1;
    }
    std::vector<double> ours;
    long probes = 0;
    std::string status;
    const bool ran = corvane::testing::LabNetwork::run_inside([&] {
        for (int round = 0; round < 5; ++round) {
            corvane::testing::RecordingPort rec;
            auto app = corvane::Corvane::create(rec.port(), {});
            const long before = corvane::testing::LabNetwork::connections_begun();
            const auto start = Clock::now();
            app->start_scan();
            rec.queue().run_until([&] { return !app->scan_running && app->busy_workers() == 0; },
                                  std::chrono::seconds(30));
            ours.push_back(seconds_since(start));
            probes = corvane::testing::LabNetwork::connections_begun() - before;
            status = app->state().scan_status.text;
        }
    });
    if (!ran) {
        std::fprintf(stderr, "scan_bench: could not join the lab; nothing was scanned\n");
        return 1;
    }
    std::printf("silent /24 in the lab, median of 5\n");
    std::printf("Corvane  %.3f s  (%ld connections begun; \"%s\")\n", median(ours), probes,
                status.c_str());
    if (std::system("command -v nmap >/dev/null 2>&1") != 0) {
        std::printf("nmap     not installed\n");
        return 0;
    }
    std::vector<double> theirs;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        std::system(
            "ip netns exec cvt-lab nmap -sT -p22 -T5 --max-retries 0 -n -oG /dev/null "
            "10.231.8.0/24 >/dev/null 2>&1");
        theirs.push_back(seconds_since(start));
    }
    std::printf("nmap -sT -p22 -T5 --max-retries 0   %.3f s\n", median(theirs));
    return 0;
}
