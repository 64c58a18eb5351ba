#include "utils/timer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using velmora::utils::timer;

// Spins (no sleep) until the steady clock has moved on by `d` from `from`.
void spin_past(std::chrono::steady_clock::time_point from, std::chrono::nanoseconds d) {
    while (std::chrono::steady_clock::now() - from < d) {
    }
}

TEST(timer, elapsed_seconds_grow_from_the_start) {
    const auto before = std::chrono::steady_clock::now();
    const timer t;
    const double first = t.get_elapsed_seconds();
    EXPECT_GE(first, 0.0);
    spin_past(before, std::chrono::milliseconds(2));
    const double second = t.get_elapsed_seconds();
    EXPECT_GE(second, first);
    EXPECT_GE(second, 0.001);
    const double third = t.get_elapsed_seconds();
    EXPECT_LE(third, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
}

TEST(timer, restart_counts_from_now) {
    timer t;
    spin_past(std::chrono::steady_clock::now(), std::chrono::milliseconds(2));
    const double before_restart = t.get_elapsed_seconds();
    const auto restarted_after = std::chrono::steady_clock::now();
    t.restart();
    const double after_restart = t.get_elapsed_seconds();
    EXPECT_LT(after_restart, before_restart);
    EXPECT_LE(after_restart, std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted_after).count());
}

}  // namespace
