// The level cursors' loads on the process-wide worker pool, made a single
// worker here so that a task queued behind the loads runs only after all of
// them: how far ahead of the scan they run, and that destroying a scan waits
// for the loads still queued before its close callback.
#include <cstdint>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "merge-tree/merge_tree_iterator.h"
#include "tests/merge-tree/scan_test_util.h"
#include "utils/async.h"
#include "utils/failpoint.h"

namespace velmora::merge_tree {
namespace {

using scan_test::row;
using scan_test::scan_env;
using scan_test::version;

class single_worker_pool : public ::testing::Environment {
public:
    void SetUp() override { config::get_config().set_thread_pool_thread_count(1); }
};

const ::testing::Environment* const pool_environment = ::testing::AddGlobalTestEnvironment(new single_worker_pool);

// The loads that have run so far; every load queued before this call has.
unsigned loads_run() {
    return utils::async([] { return utils::failpoint::passes(merge_tree_iterator::LOAD_FAILPOINT); }).get();
}

class prefetch_test : public ::testing::Test {
protected:
    static constexpr std::int64_t SEGMENTS = 10;
    static constexpr std::int64_t ROWS = 3;

    void SetUp() override { ASSERT_EQ(utils::detail::get_async_pool().size(), 1u); }

    prefetch_test() {
        for (std::int64_t s = 0; s < SEGMENTS; ++s) {
            std::vector<version> versions;
            for (std::int64_t k = ROWS * s; k < ROWS * (s + 1); ++k) {
                versions.push_back(version{k, 10, false, k + 1});
            }
            level.push_back(env.make_segment(versions));
        }
    }

    scan_env env;
    tree_level level;
    const utils::failpoint::scoped_arming counting{merge_tree_iterator::LOAD_FAILPOINT,
                                                   utils::failpoint::action::count, ~0u};
};

TEST_F(prefetch_test, keeps_at_most_four_loads_ahead_of_the_current_segment) {
    const auto it = env.scan(scan_env::make_snapshot({}, {level}), 10);
    const utils::bitset all = env.all_columns();
    for (std::int64_t s = 0; s < SEGMENTS; ++s) {
        // Standing on segment s: it and the four after it are loaded or loading.
        ASSERT_TRUE(scan_env::next_row(*it, all)) << s;
        EXPECT_EQ(loads_run(), static_cast<unsigned>(std::min(SEGMENTS, s + 5))) << s;
        for (std::int64_t r = 1; r < ROWS; ++r) {
            ASSERT_TRUE(scan_env::next_row(*it, all)) << s;
        }
    }
    EXPECT_FALSE(scan_env::next_row(*it, all));
    EXPECT_EQ(loads_run(), static_cast<unsigned>(SEGMENTS));
}

TEST_F(prefetch_test, destruction_waits_for_queued_loads_before_the_callback) {
    auto it = env.scan(scan_env::make_snapshot({}, {level}), 10);
    // The worker is held up, so the loads queued from now on wait behind it.
    std::latch release(1);
    std::future<void> blocker = utils::async([&release] { release.wait(); });
    const utils::bitset all = env.all_columns();
    for (std::int64_t r = 0; r < ROWS + 1; ++r) {
        ASSERT_TRUE(scan_env::next_row(*it, all));
    }
    // Segments 0 to 5 were scheduled; 5 sits behind the blocker.
    int calls = 0;
    unsigned loads_at_close = 0;
    it->on_close = [&] {
        ++calls;
        loads_at_close = utils::failpoint::passes(merge_tree_iterator::LOAD_FAILPOINT);
    };
    std::thread destroyer([&] { it.reset(); });
    release.count_down();
    destroyer.join();
    blocker.get();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loads_at_close, 6u);
}

}  // namespace
}  // namespace velmora::merge_tree
