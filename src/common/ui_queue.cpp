/*
 * Runs calls posted from any thread on the thread that calls run_until() or run_pending(). Posting
 * appends under mutex_ and wakes a waiter. take() moves delayed calls that have fallen due into
 * calls_ and hands out the front one; otherwise it sleeps until the earlier of the deadline and
 * the next due time. Every call runs after the lock is released, so a call may post again.
 */
#include "common/ui_queue.h"

#include <algorithm>

namespace corvane {

using Clock = std::chrono::steady_clock;

void UiQueue::post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    ready_.notify_one();
}

void UiQueue::post_after(std::chrono::milliseconds delay, std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        delayed_.push_back({Clock::now() + delay, std::move(call)});
    }
    ready_.notify_one();
}

std::function<void()> UiQueue::take(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Delayed calls that are due join the queue in the order they fall due.
        const auto now = Clock::now();
        // The sort is stable, so calls with the same due time keep their posting order.
        std::stable_sort(delayed_.begin(), delayed_.end(),
                         [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
        auto due_end = delayed_.begin();
        while (due_end != delayed_.end() && due_end->due <= now) {
            calls_.push_back(std::move(due_end->call));
            ++due_end;
        }
        delayed_.erase(delayed_.begin(), due_end);
        if (!calls_.empty()) {
            auto call = std::move(calls_.front());
            calls_.pop_front();
            return call;
        }
        auto wake = deadline;
        if (!delayed_.empty()) {
            wake = std::min(wake, delayed_.front().due);
        }
        // Checked after due calls are collected, so a call that is already due is still returned
        // after the deadline.
        if (now >= deadline) {
            return {};
        }
        // A spurious wake-up only leads to another pass of the loop.
        ready_.wait_until(lock, wake);
    }
}

bool UiQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        auto call = take(deadline);
        if (!call) {
            return done();
        }
        call();
    }
    return true;
}

void UiQueue::clear() {
    std::deque<std::function<void()>> dropped;
    std::vector<Delayed> dropped_later;
    {
        std::lock_guard lock(mutex_);
        // The dropped calls are destroyed when these locals go out of scope, after the lock is
        // released, so a destructor that posts does not deadlock on mutex_.
        dropped.swap(calls_);
        dropped_later.swap(delayed_);
    }
}

void UiQueue::run_pending() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            // Only calls_ is drained here; delayed calls, even due ones, wait for take().
            if (calls_.empty()) {
                return;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

}  // namespace corvane
