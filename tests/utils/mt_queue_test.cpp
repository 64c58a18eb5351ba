#include "utils/mt_queue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velmora::utils::mt_queue;

TEST(mt_queue, stopped_queue_drains_then_reports_false) {
    mt_queue<int> empty;
    empty.stop();
    int out = -1;
    EXPECT_FALSE(empty.pop(out));
    // A pop that fails must leave its output argument untouched.
    EXPECT_EQ(out, -1);
    EXPECT_TRUE(empty.is_stopped());

    mt_queue<int> q;
    q.push(1);
    q.push(2);
    // Stopping discards nothing: 1 and 2 must still come out before pop reports false.
    q.stop();
    EXPECT_TRUE(q.pop(out));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(q.pop(out));
    EXPECT_EQ(out, 2);
    EXPECT_FALSE(q.pop(out));
    EXPECT_TRUE(q.empty());

    // Pushes after stop are still accepted and drained.
    q.push(3);
    EXPECT_FALSE(q.empty());
    EXPECT_TRUE(q.pop(out));
    EXPECT_EQ(out, 3);
    EXPECT_FALSE(q.pop(out));
}

TEST(mt_queue, move_only_elements_and_emplace) {
    mt_queue<std::unique_ptr<int>> q;
    EXPECT_FALSE(q.is_stopped());
    q.push(std::make_unique<int>(7));
    // The unique_ptr is built from the raw pointer inside the queue; its constructor is explicit,
    // so push would not accept this argument.
    q.emplace(new int(8));
    std::unique_ptr<int> out;
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(*out, 7);
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(*out, 8);
}

TEST(mt_queue, a_consumer_that_gives_up_takes_what_is_there_and_otherwise_leaves_on_wake_all) {
    mt_queue<int> q;
    q.push(5);
    int out = 0;
    EXPECT_TRUE(q.pop_unless(out, [] { return true; }));
    EXPECT_EQ(out, 5);
    EXPECT_FALSE(q.pop_unless(out, [] { return true; }));

    std::atomic<bool> give_up{false};
    bool result = true;
    std::thread consumer([&] { result = q.pop_unless(out, [&] { return give_up.load(); }); });
    // A short pause gives the consumer time to block.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    give_up = true;
    q.wake_all();
    consumer.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(q.empty());
}

TEST(mt_queue, blocked_consumer_is_woken) {
    enum class wake { push, stop };
    for (wake how : {wake::push, wake::stop}) {
        mt_queue<int> q;
        std::atomic<bool> returned{false};
        // result and out need no atomics, because the main thread reads them only after join.
        bool result = false;
        int out = 0;
        std::thread consumer([&] {
            result = q.pop(out);
            returned = true;
        });
        // The consumer must still be waiting; a short pause gives it time to block.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load());
        if (how == wake::push) {
            q.push(42);
        } else {
            q.stop();
        }
        consumer.join();
        EXPECT_EQ(result, how == wake::push);
        if (how == wake::push) {
            EXPECT_EQ(out, 42);
        }
    }
}

TEST(mt_queue, each_producer_keeps_its_order_across_consumers) {
    constexpr int PRODUCERS = 4;
    constexpr int CONSUMERS = 3;
    constexpr int PER_PRODUCER = 5000;
    mt_queue<std::pair<int, int>> q;

    // Each consumer records what it took; one consumer sees one producer's
    // elements in that producer's order, since elements leave in arrival order.
    std::vector<std::vector<std::pair<int, int>>> taken(CONSUMERS);
    std::vector<std::thread> consumers;
    for (int c = 0; c < CONSUMERS; ++c) {
        // Each consumer writes only to its own slot. taken has its full size before the threads
        // start, so the references stay valid and no lock is needed.
        consumers.emplace_back([&q, &mine = taken[c]] {
            std::pair<int, int> item;
            while (q.pop(item)) {
                mine.push_back(item);
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&q, p] {
            for (int i = 0; i < PER_PRODUCER; ++i) {
                q.push({p, i});
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    // Stop comes after the producers are joined, so everything pushed is drained first. Without it
    // the consumers would wait in pop and the joins below would hang.
    q.stop();
    for (auto& t : consumers) {
        t.join();
    }

    std::vector<int> seen(PRODUCERS, 0);
    for (const auto& mine : taken) {
        // Starts anew for each consumer. The elements are shared out, so gaps are fine but the
        // index must grow: 0, 3, 7 passes and 3, 0 fails.
        std::vector<int> last(PRODUCERS, -1);
        for (auto [p, i] : mine) {
            ASSERT_GT(i, last[p]) << "producer " << p;
            last[p] = i;
            ++seen[p];
        }
    }
    for (int p = 0; p < PRODUCERS; ++p) {
        EXPECT_EQ(seen[p], PER_PRODUCER);
    }
}

TEST(mt_queue, single_consumer_sees_each_producer_in_order) {
    constexpr int PRODUCERS = 3;
    constexpr int PER_PRODUCER = 3000;
    mt_queue<std::pair<int, int>> q;
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&q, p] {
            for (int i = 0; i < PER_PRODUCER; ++i) {
                q.push({p, i});
            }
        });
    }
    std::vector<int> next(PRODUCERS, 0);
    std::pair<int, int> item;
    // Pops exactly 3 * 3000 = 9000 elements without a stop, possibly while producers still push. A
    // lost element would leave the last pop waiting.
    for (int n = 0; n < PRODUCERS * PER_PRODUCER; ++n) {
        ASSERT_TRUE(q.pop(item));
        // A sole consumer sees no gaps, so the index must match exactly, not merely grow.
        ASSERT_EQ(item.second, next[item.first]) << "producer " << item.first;
        ++next[item.first];
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_TRUE(q.empty());
}

TEST(mt_queue, destruction_destroys_remaining_elements) {
    auto counter = std::make_shared<int>(0);
    {
        mt_queue<std::shared_ptr<int>> q;
        q.push(counter);
        q.push(counter);
        // One reference is held here and two by the queued copies.
        EXPECT_EQ(counter.use_count(), 3);
    }
    EXPECT_EQ(counter.use_count(), 1);
}

}  // namespace
