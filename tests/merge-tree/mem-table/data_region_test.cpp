#include "merge-tree/mem-table/data_region.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/config.h"
#include "common/identifier.h"
#include "merge-tree/mem-table/grid.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree::mem_table {
namespace {

// A merge tree as the region sees it: it holds buffers and, when asked to
// flush, runs the test's script for that call; a call that frees gives one
// buffer back.
class fake_flusher : public flusher_interface {
public:
    explicit fake_flusher(std::function<bool(fake_flusher&, int)> script) : script(std::move(script)) {}

    void hold(data_region::buffer_t buffer) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(buffer));
    }
    void free_one() {
        data_region::buffer_t gone;
        std::lock_guard lock(mutex);
        gone = std::move(held.back());
        held.pop_back();
    }

    bool flush() override { return script(*this, calls++); }

    std::atomic<int> calls{0};

private:
    std::function<bool(fake_flusher&, int)> script;  // (flusher, call number)
    std::mutex mutex;
    std::vector<data_region::buffer_t> held;
};

const std::size_t PAGE = test::page_size();

TEST(data_region_test, CutsWholePagesIntoBuffersAndNeverHandsOutTheRemainder) {
    data_region region(3 * PAGE + 1, 2 * PAGE);
    EXPECT_EQ(region.get_size(), 4 * PAGE);
    ASSERT_EQ(region.num_buffers(), 2u);
    EXPECT_EQ(region.get_balance(), 2);
    auto a = region.get_buffer();
    auto b = region.get_buffer();
    EXPECT_EQ(a.get_size(), 2 * PAGE);
    EXPECT_EQ(b.get_data(), a.get_data() + 2 * PAGE);
    EXPECT_EQ(region.get_balance(), 0);
    // The buffers are usable memory.
    std::memset(a.get_data(), 0xab, a.get_size());
    std::memset(b.get_data(), 0xcd, b.get_size());
    a = data_region::buffer_t();
    EXPECT_EQ(region.get_balance(), 1);
    // The returned buffer is the next one handed out.
    auto c = region.get_buffer();
    EXPECT_EQ(c.get_data(), b.get_data() - 2 * PAGE);
}

TEST(data_region_test, HandsOutTheBufferReturnedLastFirstSoThatItsPagesAreReusedWhileStillMappedIn) {
    data_region region(4 * PAGE, PAGE);
    std::vector<data_region::buffer_t> taken;
    for (int i = 0; i < 3; ++i) {
        taken.push_back(region.get_buffer());
    }
    // A fresh region goes in address order.
    EXPECT_EQ(taken[1].get_data(), taken[0].get_data() + PAGE);
    EXPECT_EQ(taken[2].get_data(), taken[0].get_data() + 2 * PAGE);
    std::byte* const first = taken[0].get_data();
    std::byte* const second = taken[1].get_data();
    taken[0] = data_region::buffer_t();
    taken[1] = data_region::buffer_t();
    EXPECT_EQ(region.get_buffer().get_data(), second);
    // That one went back again: the last returned is still the next.
    EXPECT_EQ(region.get_buffer().get_data(), second);
    const auto held = region.get_buffer();
    EXPECT_EQ(held.get_data(), second);
    EXPECT_EQ(region.get_buffer().get_data(), first);
}

struct bad_size_case {
    std::size_t region_size;
    std::size_t buffer_size;
};

class data_region_refusal_test : public ::testing::TestWithParam<bad_size_case> {};

TEST_P(data_region_refusal_test, RegionWithoutABufferIsRefused) {
    const bad_size_case c = GetParam();
    try {
        data_region region(c.region_size, c.buffer_size);
        FAIL() << "a region without buffers was made";
    } catch (const errors::error& e) {
        EXPECT_NE(std::string(e.what()).find("MEMTABLE_MAX_SIZE"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, data_region_refusal_test,
                         ::testing::Values(bad_size_case{PAGE, 0}, bad_size_case{PAGE, PAGE + 1},
                                           bad_size_case{PAGE - 1, 2 * PAGE}));

TEST(data_region_test, ConfiguredBufferSizeAboveTheRegionIsRefusedAlsoWhenSetDirectly) {
    config& cfg = config::get_config();
    const std::size_t saved = cfg.get_memtable_max_size();
    cfg.set_memtable_max_size(8 * PAGE);
    EXPECT_THROW(data_region(4 * PAGE), errors::error);
    cfg.set_memtable_max_size(PAGE);
    EXPECT_EQ(data_region(4 * PAGE).num_buffers(), 4u);
    cfg.set_memtable_max_size(saved);
}

TEST(data_region_test, TakerBeyondTheFreeBuffersWaitsUntilAFlushFreesOne) {
    data_region region(2 * PAGE, PAGE);
    std::latch flush_started(1);
    std::latch may_free(1);
    fake_flusher tree([&](fake_flusher& self, int) {
        flush_started.count_down();
        may_free.wait();
        self.free_one();
        return true;
    });
    tree.hold(region.get_buffer());
    tree.hold(region.get_buffer());
    region.register_flusher(&tree);

    std::atomic<bool> got{false};
    data_region::buffer_t third;
    std::thread taker([&] {
        third = region.get_buffer();
        got = true;
    });
    flush_started.wait();
    EXPECT_FALSE(got.load());  // nothing was free before the flush freed a buffer
    may_free.count_down();
    taker.join();
    EXPECT_NE(third.get_data(), nullptr);
    // Unregistering waits for the balancer's round, so its counts are in.
    region.unregister_flusher(&tree);
    EXPECT_EQ(region.get_stat().evictions, 1u);
    EXPECT_EQ(region.get_stat().misses, 0u);
}

TEST(data_region_test, RefusalsKeepATakerWaitingAndAFailedRoundGivesItTheFailure) {
    data_region region(PAGE, PAGE);
    // Refuses, throws, then refuses until the disk works and then frees.
    std::atomic<bool> disk_works{false};
    fake_flusher tree([&](fake_flusher& self, int call) {
        if (call == 1) {
            throw std::runtime_error("disk full");
        }
        if (call == 0 || !disk_works.load()) {
            return false;
        }
        self.free_one();
        return true;
    });
    tree.hold(region.get_buffer());
    region.register_flusher(&tree);
    // The round of the refusal alone leaves the taker waiting; the failed one
    // ends its wait with the failure. A taker still waiting after the bound
    // is let go by the disk coming back, and fails the test.
    auto taken = std::async(std::launch::async, [&] { return region.get_buffer(); });
    if (taken.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the taker still waits after a failed round";
        disk_works = true;
    }
    try {
        taken.get();
        ADD_FAILURE() << "a taker got a buffer that nothing freed";
    } catch (const errors::error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("disk full"));
    }
    EXPECT_EQ(region.get_balance(), 0);
    // A taker that comes later waits for the next round, and the retry frees.
    disk_works = true;
    auto buffer = region.get_buffer();
    EXPECT_NE(buffer.get_data(), nullptr);
    region.unregister_flusher(&tree);
    EXPECT_GE(region.get_stat().misses, 2u);
    EXPECT_EQ(region.get_stat().misses + 1, static_cast<std::size_t>(tree.calls.load()));
    EXPECT_EQ(region.get_stat().evictions, 1u);
}

TEST(data_region_test, FailedRoundsStallNoTakerWhileATreesOwnFlushIsPending) {
    data_region region(PAGE, PAGE);
    fake_flusher broken([](fake_flusher&, int) -> bool { throw std::runtime_error("disk full"); });
    auto held = std::make_unique<data_region::buffer_t>(region.get_buffer());
    region.register_flusher(&broken);
    // Another tree's flush, which will free the held buffer, is pending.
    region.flush_started();
    auto taken = std::async(std::launch::async, [&] { return region.get_buffer(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (region.get_stat().misses < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(region.get_stat().misses, 10u) << "the balancer never tried the broken tree";
    EXPECT_EQ(taken.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "a failed round ended the wait of a taker whose buffer a pending flush frees";
    held.reset();
    region.flush_ended();
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(taken.get().get_data(), nullptr);
    region.unregister_flusher(&broken);
}

TEST(data_region_test, AStallNamesEveryFailureOfItsRoundOnce) {
    data_region region(2 * PAGE, PAGE);
    fake_flusher x([](fake_flusher&, int) -> bool { throw std::runtime_error("x: disk full"); });
    fake_flusher y([](fake_flusher&, int) -> bool { throw std::runtime_error("y: gone"); });
    std::vector<data_region::buffer_t> held;
    held.push_back(region.get_buffer());
    held.push_back(region.get_buffer());
    region.register_flusher(&x);
    region.register_flusher(&y);
    // The balancer picks at random: a taker that meets a round of x alone
    // (picked twice) names x once; sooner or later a round has both.
    bool both = false;
    for (int attempt = 0; attempt < 200 && !both; ++attempt) {
        try {
            region.get_buffer();
            ADD_FAILURE() << "a taker got a buffer that nothing freed";
            break;
        } catch (const errors::error& e) {
            const std::string what = e.what();
            for (const char* failure : {"x: disk full", "y: gone"}) {
                const auto at = what.find(failure);
                EXPECT_EQ(what.find(failure, at == std::string::npos ? 0 : at + 1), std::string::npos) << what;
            }
            both = what.find("x: disk full; y: gone") != std::string::npos ||
                   what.find("y: gone; x: disk full") != std::string::npos;
        }
    }
    EXPECT_TRUE(both);
    region.unregister_flusher(&x);
    region.unregister_flusher(&y);
}

TEST(data_region_test, RequestWithoutFlushersIsDroppedAndTheTakerWaitsForAReturn) {
    data_region region(PAGE, PAGE);
    auto held = std::make_unique<data_region::buffer_t>(region.get_buffer());
    std::thread taker([&] { EXPECT_NE(region.get_buffer().get_data(), nullptr); });
    // Whether the balancer sees the request before or after the return, it
    // has nobody to ask and asks nobody.
    held.reset();
    taker.join();
    EXPECT_EQ(region.get_stat().evictions, 0u);
    EXPECT_EQ(region.get_stat().misses, 0u);
}

TEST(data_region_test, RequestServedByAnOrdinaryReturnIsDropped) {
    data_region region(PAGE, PAGE);
    std::latch first_started(1);
    std::latch first_may_return(1);
    // The first call waits until the taker has been served by a return and
    // then refuses; any later call would flush for a request nobody waits on.
    fake_flusher tree([&](fake_flusher&, int call) {
        if (call == 0) {
            first_started.count_down();
            first_may_return.wait();
        }
        return false;
    });
    region.register_flusher(&tree);
    auto held = std::make_unique<data_region::buffer_t>(region.get_buffer());
    data_region::buffer_t served;
    std::thread taker([&] { served = region.get_buffer(); });
    first_started.wait();
    held.reset();  // serves the taker
    taker.join();
    first_may_return.count_down();
    // Once unregistered the tree is never called again, so its count is final.
    region.unregister_flusher(&tree);
    EXPECT_NE(served.get_data(), nullptr);
    EXPECT_EQ(tree.calls.load(), 1);
    EXPECT_EQ(region.get_stat().misses, 1u);
    EXPECT_EQ(region.get_stat().evictions, 0u);
}

TEST(data_region_test, UnregisterWaitsForTheRunningFlushAndNoFlushFollows) {
    data_region region(PAGE, PAGE);
    std::latch flush_started(1);
    std::latch may_return(1);
    std::atomic<bool> unregistered{false};
    std::atomic<bool> unregistered_during_flush{false};
    fake_flusher tree([&](fake_flusher& self, int) {
        flush_started.count_down();
        may_return.wait();
        unregistered_during_flush = unregistered.load();
        self.free_one();
        return true;
    });
    tree.hold(region.get_buffer());
    region.register_flusher(&tree);
    std::thread taker([&] { EXPECT_NE(region.get_buffer().get_data(), nullptr); });
    flush_started.wait();
    std::latch unregistering(1);
    std::thread leaver([&] {
        unregistering.count_down();
        region.unregister_flusher(&tree);
        unregistered = true;
    });
    unregistering.wait();
    may_return.count_down();
    leaver.join();
    taker.join();
    EXPECT_FALSE(unregistered_during_flush.load());
    EXPECT_EQ(tree.calls.load(), 1);
}

TEST(data_region_test, DestructionReleasesAWaitingTakerWithAnEmptyBuffer) {
    auto region = std::make_unique<data_region>(PAGE, PAGE);
    std::latch asked(1);
    // Says it flushed but frees nothing, so the taker keeps waiting.
    fake_flusher tree([&](fake_flusher&, int) {
        asked.count_down();
        return true;
    });
    auto held = region->get_buffer();
    region->register_flusher(&tree);
    data_region* raw = region.get();
    data_region::buffer_t result;
    std::thread taker([&] { result = raw->get_buffer(); });
    // The balancer only sees the request after the taker made it.
    asked.wait();
    region.reset();
    taker.join();
    EXPECT_EQ(result.get_data(), nullptr);
    EXPECT_EQ(result.get_size(), 0u);
}

TEST(data_region_test, AbandonedTakerGivesUpOnlyWhileNoBufferIsFreeAndLeavesTheBalance) {
    data_region region(2 * PAGE, PAGE);
    std::atomic<bool> abandoned{false};
    auto held = region.get_buffer();
    std::latch waiting(1);
    // Refuses, like a tree whose writer holds its lock: nothing comes back.
    fake_flusher tree([&](fake_flusher&, int call) {
        if (call == 0) {
            waiting.count_down();
        }
        return false;
    });
    region.register_flusher(&tree);
    data_region::buffer_t first = region.get_buffer(abandoned);
    ASSERT_NE(first.get_data(), nullptr);
    data_region::buffer_t result;
    std::thread taker([&] { result = region.get_buffer(abandoned); });
    // The taker's request reaches the balancer only once it waits.
    waiting.wait();
    abandoned = true;
    region.wake_takers();
    taker.join();
    region.unregister_flusher(&tree);
    EXPECT_EQ(result.get_data(), nullptr);
    EXPECT_EQ(region.get_balance(), 0);
    // A free buffer is taken even by an abandoned taker.
    first = data_region::buffer_t();
    EXPECT_NE(region.get_buffer(abandoned).get_data(), nullptr);
}

TEST(data_region_test, BuffersOutliveTheirRegion) {
    auto region = std::make_unique<data_region>(2 * PAGE, PAGE);
    auto buffer = region->get_buffer();
    region.reset();
    // Still mapped: a mem-table that outlives the region keeps its rows.
    std::memset(buffer.get_data(), 0x5a, buffer.get_size());
    EXPECT_EQ(buffer.get_data()[PAGE - 1], std::byte{0x5a});
}

TEST(data_region_test, TakersAndReturnersOnManyThreadsKeepTheBalance) {
    data_region region(4 * PAGE, PAGE);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&region] {
            for (int i = 0; i < 200; ++i) {
                auto buffer = region.get_buffer();
                ASSERT_NE(buffer.get_data(), nullptr);
                buffer.get_data()[0] = std::byte{1};
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(region.get_balance(), 4);
}

TEST(grid_test, SameProfileGivesTheSameRegionOfTheFirstSize) {
    config& cfg = config::get_config();
    const std::size_t saved = cfg.get_memtable_max_size();
    cfg.set_memtable_max_size(PAGE);
    grid& g = grid::get_instance();
    const auto first = g.get_or_create_region(profile_id_t("grid-test"), 4 * PAGE);
    const auto second = g.get_or_create_region(profile_id_t("grid-test"), 8 * PAGE);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->get_size(), 4 * PAGE);
    EXPECT_NE(g.get_or_create_region(profile_id_t("grid-test-2"), 2 * PAGE), first);
    cfg.set_memtable_max_size(saved);
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
