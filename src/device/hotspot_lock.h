#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device/protected_file.h"

namespace corvane {

class Corvane;

// The lock on the hotspot that keeps two replacements of one file apart, also when they come
// from two windows, a window and a cron job, or two PCs: the atomic "mkdir" of a folder in
// /tmp. Its "owner" file holds the holder's token and is touched while the holder works, so
// a lock whose holder died goes stale and is taken over.
struct HotspotLockTimes {
    // How long a replacement waits for a lock that another program holds.
    std::chrono::milliseconds wait{3 * 60 * 1000};
    // Between two looks at a held lock.
    std::chrono::milliseconds poll{1000};
    // Between two touches of the owner file by the holder.
    std::chrono::milliseconds heartbeat{20 * 1000};
    // A lock nobody touched for this long is stale.
    std::chrono::seconds stale{120};
};

// "/tmp/.corvane-lock-{name}".
std::string hotspot_lock_dir(const ProtectedFile& file);

// The age in seconds of a lock, from the modification times that "stat -c %Y" printed (one
// per line, for the folder and its owner file) and the hotspot's clock ("date +%s"). Nothing
// when the listing holds no time (the lock is gone).
std::optional<int64_t> hotspot_lock_age(std::string_view stat_output, std::string_view now_output);

// A held lock; releasing it (the destructor) stops the heartbeat and removes the folder when
// it is still this holder's.
class HotspotLock {
  public:
    HotspotLock(std::shared_ptr<Corvane> app, ProtectedFile file, std::string token,
                std::chrono::milliseconds heartbeat);
    ~HotspotLock();
    HotspotLock(const HotspotLock&) = delete;
    HotspotLock& operator=(const HotspotLock&) = delete;

  private:
    void beat();

    std::shared_ptr<Corvane> app_;
    ProtectedFile file_;
    std::string token_;
    std::chrono::milliseconds heartbeat_;
    std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace corvane
