#include "device/hotspot_lock.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(HotspotLock, TheAgeCountsFromTheNewestTouch) {
    EXPECT_EQ(hotspot_lock_age("1000\n1090\n", "1100\n"), 10);
    EXPECT_EQ(hotspot_lock_age("1000\n", "1300"), 300);
    // The lock went away between two looks, or the clock could not be read.
    EXPECT_EQ(hotspot_lock_age("", "1100\n"), std::nullopt);
    EXPECT_EQ(hotspot_lock_age("1000\n", "date: not found\n"), std::nullopt);
    EXPECT_EQ(hotspot_lock_dir(ProtectedFile{"user.csv", "/usr/local/etc/user.csv"}),
              "/tmp/.corvane-lock-user.csv");
}

}  // namespace
}  // namespace corvane
