// Button 1: probe port 22 of the PC's /24 with 50 connections at a time and list every
// address that answers, in the order the answers came.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "discovery/lan_scan.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// The probes' results as they finish, for the run's worker.
class ResultQueue {
  public:
    // The lock is released before notifying. Each probe pushes exactly one result, found or not,
    // so the consumer can count pops instead of tracking live threads.
    void push(std::optional<std::string> result) {
        {
            std::lock_guard lock(mutex_);
            results_.push_back(std::move(result));
        }
        ready_.notify_one();
    }
    // Blocks until a result is queued; the run's worker is the only consumer.
    std::optional<std::string> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !results_.empty(); });
        auto result = std::move(results_.front());
        results_.pop_front();
        return result;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::optional<std::string>> results_;
};

}  // namespace

// The same button starts a run and stops the current one.
void Corvane::start_scan() {
    if (scan_running) {
        // Only the run's flag is set here. The worker and its probes wind down on their own.
        current_scan_->stop = true;
        scan_running = false;
        state_.scan_button.text = "开始扫描①";
        state_.scan_status.text = "扫描已停止";
        changed();
        return;
    }
    // A new run; an older one, stopped or not, keeps its own flag and is superseded.
    current_scan_ = std::make_shared<ScanRun>();
    scan_running = true;
    state_.scan_button.text = "停止扫描";
    state_.scan_status.text = "扫描中...";
    state_.devices.clear();
    changed();
    // The worker gets its own pointer to this run, so its stop flag stays valid after
    // current_scan_ is replaced.
    start_worker([self = shared_from_this(), run = current_scan_] { self->scan_devices(run); });
}

void Corvane::scan_devices(const std::shared_ptr<ScanRun>& run) {
    const std::string prefix = scan_prefix(local_ipv4_address());
    log("scanning " + prefix + "1-254");
    const std::vector<std::string> addresses = scan_addresses(prefix);
    auto results = std::make_shared<ResultQueue>();
    // A shared atomic index hands each address to exactly one pool thread: every
    // fetch-and-increment claims the next one, and a thread leaves once the index passes the last
    // address, so 254 addresses are shared among kScanPoolSize threads.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    std::vector<std::thread> pool;
    for (int i = 0; i < kScanPoolSize; ++i) {
        // addresses is captured by reference; it lives until the joins below, after which no
        // thread touches it.
        pool.emplace_back([self = shared_from_this(), run, results, next, &addresses] {
            for (size_t at; (at = (*next)++) < addresses.size();) {
                results->push(self->check_device(*run, addresses[at]));
            }
        });
    }
    int count = 0;
    // One result arrives for each address, so 254 pops collect them all.
    for (size_t taken = 0; taken < addresses.size(); ++taken) {
        const std::optional<std::string> found = results->pop();
        if (run->stop) {
            break;  // the probes still queued return at once
        }
        if (found) {
            ++count;
            // Each hit is posted as it arrives, which gives the list the order of the answers
            // rather than the order of the addresses.
            post_to_ui([self = shared_from_this(), run, ip = *found] {
                self->add_device_button(run, ip);
            });
        }
    }
    // The worker waits for every pool thread, including probes still inside poll, before it
    // reports completion.
    for (std::thread& t : pool) {
        t.join();
    }
    post_to_ui([self = shared_from_this(), run, count] { self->scan_complete(run, count); });
}

// After a stop every remaining address answers nullopt at once, which drains the pool quickly.
std::optional<std::string> Corvane::check_device(const ScanRun& run, const std::string& ip) {
    if (run.stop) {
        return std::nullopt;
    }
    return is_port_open(ip, 22, run.stop, options_.scan_probe_timeout)
               ? std::optional<std::string>(ip)
               : std::nullopt;
}

void Corvane::add_device_button(const std::shared_ptr<ScanRun>& run, const std::string& ip) {
    // Results from a superseded run are dropped by comparing run pointers with current_scan_.
    if (run != current_scan_) {
        return;
    }
    state_.devices.push_back(ip);
    changed();
}

void Corvane::scan_complete(const std::shared_ptr<ScanRun>& run, int device_count) {
    if (run != current_scan_) {
        return;
    }
    scan_running = false;
    state_.scan_button.text = "开始扫描①";
    state_.scan_status.text = "扫描完成，发现 " + std::to_string(device_count) + " 个设备";
    changed();
}

// Only fills the IP entry; nothing is connected here.
void Corvane::select_device(const std::string& ip) {
    state_.ip_entry.text = ip;
    changed();
}

}  // namespace corvane
