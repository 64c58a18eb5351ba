// Failpoints passed from several threads at once, as the file code of the
// worker pool passes them: every pass is counted and the action is taken once.
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace {

namespace fp = velmora::utils::failpoint;

TEST(failpoint_concurrency, passes_from_many_threads_are_counted_and_fail_once) {
    constexpr int THREADS = 4;
    constexpr int PASSES = 2000;
    const fp::scoped_arming arming("p", fp::action::fail, THREADS * PASSES / 2);
    std::atomic<int> failures{0};
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < PASSES; i++) {
                try {
                    fp::check("p");
                    fp::check("unarmed");
                } catch (const errors::system_error&) {
                    failures++;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(fp::passes("p"), unsigned{THREADS * PASSES});
    EXPECT_EQ(failures.load(), 1);
}

}  // namespace
