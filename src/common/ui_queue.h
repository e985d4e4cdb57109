#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane {

// A queue of calls for the thread that plays the UI thread where there is no Qt event loop
// (the terminal front end and the tests). Any thread may post; the owning thread runs the
// calls in the order posted. Hold it by shared_ptr in whatever posts to it, so that a worker
// still posting after its front end has gone never touches a destroyed queue.
class UiQueue {
  public:
    void post(std::function<void()> call);
    // Queues a call that becomes due after delay.
    void post_after(std::chrono::milliseconds delay, std::function<void()> call);

    // Runs posted calls until done() holds or the time-out passes; returns done().
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Runs the calls that are queued now, and those they post, until the queue is empty.
    void run_pending();

    // Drops every queued call (and what it holds) without running it.
    void clear();

  private:
    // Takes the next call that is due, waiting for one until deadline; empty on time-out.
    std::function<void()> take(std::chrono::steady_clock::time_point deadline);

    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::function<void()> call;
    };
    std::mutex mutex_;
    std::vector<Delayed> delayed_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace corvane
