// The merge engine against `cat` writing the same bytes, on a realistic user.csv pair:
// 300,000 lines in all with a header, CR LF line ends and Chinese names, about 20 MB
// foreign and 5 MB domestic. Prints both times and their ratio (goal: at most 2x).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "merge/merge_engine.h"

namespace {

using corvane::bench::Clock;
using corvane::bench::median;
using corvane::bench::seconds_since;

// Builds the CSV in memory: a header, then CR LF rows until out.size() in bytes reaches
// target_bytes. The seed fixes the generator, so the content repeats from run to run.
std::string make_copy(size_t target_bytes, unsigned seed) {
    static const char* const surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄"};
    static const char* const cities[] = {"Beijing", "上海",   "Guangzhou", "深圳",
                                         "Chengdu", "Berlin", "Dallas",    "Osaka"};
    std::mt19937 rng(seed);
    std::string out = "RADIO_ID,CALLSIGN,FIRST_NAME,LAST_NAME,CITY,STATE,COUNTRY\r\n";
    // IDs climb from 1000000, one per row. The loop stops after the row that crosses the target,
    // so the result runs slightly over it.
    for (unsigned id = 1000000; out.size() < target_bytes; ++id) {
        // The surnames and some cities are multibyte UTF-8, and size() counts their bytes, not
        // characters.
        out += std::to_string(id) + ",BG" + std::to_string(rng() % 10) + "ABC" +
               std::to_string(rng() % 100) + "," + surnames[rng() % 8] + "明," +
               surnames[rng() % 8] + "," + cities[rng() % 8] + ",Some State,China\r\n";
    }
    return out;
}

// The timing covers the fork, the exec of cat, and the copy, up to the child's exit.
double run_cat(const std::string& a, const std::string& b, const std::string& out) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Reopening stdout with "w" truncates the output file on every round before cat writes to
        // it.
        std::FILE* f = std::freopen(out.c_str(), "w", stdout);
        (void)f;
        ::execlp("cat", "cat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    return seconds_since(start);
}

// Returns the whole time; merge_time gets the part spent before the write (reading,
// decoding, line ends).
double run_engine(const std::string& a, const std::string& b, const std::string& out,
                  double* merge_time) {
    const auto start = Clock::now();
    const auto merged = corvane::merge_files(a, b, "user.csv");
    *merge_time = seconds_since(start);
    corvane::write_file_atomically(out, merged.view());
    // This is measured from the same start, so it includes merge_time.
    return seconds_since(start);
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "corvane-merge-bench";
    // The directory is not cleared first; the ofstreams below overwrite both inputs.
    std::filesystem::create_directories(dir);
    const std::string foreign = (dir / "foreign.csv").string();
    const std::string domestic = (dir / "domestic.csv").string();
    // Seeds 1 and 2 make the two inputs differ in content as well as size.
    std::ofstream(foreign, std::ios::binary) << make_copy(20'000'000, 1);
    std::ofstream(domestic, std::ios::binary) << make_copy(5'000'000, 2);
    std::vector<double> cat_times;
    std::vector<double> engine_times;
    std::vector<double> merge_times;
    for (int i = 0; i < 7; ++i) {
        cat_times.push_back(run_cat(foreign, domestic, (dir / "cat.out").string()));
        double merge_time = 0;
        engine_times.push_back(
            run_engine(foreign, domestic, (dir / "merged.csv").string(), &merge_time));
        merge_times.push_back(merge_time);
    }
    // Each median is taken on its own, so m and e may come from different rounds.
    const double c = median(cat_times);
    const double e = median(engine_times);
    const double m = median(merge_times);
    std::printf("input: %.1f MB foreign + %.1f MB domestic\n",
                static_cast<double>(std::filesystem::file_size(foreign)) / 1e6,
                static_cast<double>(std::filesystem::file_size(domestic)) / 1e6);
    std::printf("cat:    %.1f ms (median of 7)\n", c * 1000);
    std::printf(
        "engine: %.1f ms (median of 7): %.1f ms reading and merging, the rest writing "
        "(a new file renamed over the old one)\n",
        e * 1000, m * 1000);
    // Engine time over cat time; for example, cat 40 ms and engine 70 ms gives 1.75x, inside the
    // 2x goal.
    std::printf("ratio:  %.2fx\n", e / c);
    // With KEEP set to any value, the inputs and outputs are left in place for inspection.
    if (!std::getenv("KEEP")) std::filesystem::remove_all(dir);
    return 0;
}
