// The registry under concurrent callers, over fake partitions whose opens,
// creations and closes a test holds on latches. A test waits for a caller to
// be parked in the registry by watching the reference it has taken (taken
// and waited on in one critical section), never by sleeping.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <latch>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../utils/temp_dir.h"
#include "fake_partition.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::partition_id_t;
using velmora::table_id_t;
using velmora::test::fake_partition;
using velmora::test::fake_partition_control;
using velmora::test::fake_storage;

template <typename Done>
void spin_until(Done done) {
    while (!done()) {
        std::this_thread::yield();
    }
}

// A hook that blocks the first call until released and lets later calls through.
class gate {
public:
    void pass() {
        if (!armed.exchange(false)) {
            return;
        }
        entered.count_down();
        opened.wait();
    }
    void wait_entered() { entered.wait(); }
    void open() { opened.count_down(); }

private:
    std::atomic<bool> armed{true};
    std::latch entered{1};
    std::latch opened{1};
};

class registry_concurrency : public testing::Test {
protected:
    fake_partition* create(int t, int p, const std::string& name = "t") {
        return storage->create_table_partition(name, table_id_t(t), partition_id_t(p), schema);
    }
    fake_partition* get(int t, int p) { return storage->get_table_partition(table_id_t(t), partition_id_t(p)); }
    size_t refs(int t, int p) { return reg->reference_count(table_id_t(t), partition_id_t(p)); }
    void wait_for_refs(int t, int p, size_t n) {
        spin_until([&] { return refs(t, p) == n; });
    }
    fs::path path_of(int t, int p) const { return root / std::to_string(t) / std::to_string(p); }

    fake_partition_control control;
    velmora::test::scoped_control installed{control};
    velmora::test::temp_dir dir;
    fs::path root = dir / "root";
    velmora::schema::descriptor schema;
    std::unique_ptr<fake_storage> storage = std::make_unique<fake_storage>(root);
    std::shared_ptr<fake_storage::registry> reg = storage->get_registry();
};

TEST_F(registry_concurrency, one_load_for_n_callers) {
    constexpr size_t N = 8;
    create(1, 1)->release();
    control.on_open = [this](const fs::path&) { wait_for_refs(1, 1, N); };

    std::vector<fake_partition*> got(N);
    std::vector<std::jthread> callers;
    for (size_t i = 0; i < N; ++i) {
        callers.emplace_back([this, &got, i] { got[i] = get(1, 1); });
    }
    callers.clear();

    EXPECT_EQ(control.opens, 1);
    for (fake_partition* p : got) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, got[0]);
    }
    EXPECT_EQ(refs(1, 1), N);
    for (fake_partition* p : got) {
        p->release();
    }
    EXPECT_EQ(control.closes, 2);
}

TEST_F(registry_concurrency, failed_first_load_with_two_waiters) {
    create(1, 1)->release();
    std::atomic<int> calls{0};
    control.on_open = [this, &calls](const fs::path&) {
        if (calls++ == 0) {
            wait_for_refs(1, 1, 3);
            throw errors::error("first open fails");
        }
    };

    std::atomic<int> failures{0};
    std::vector<fake_partition*> got(3);
    std::vector<std::jthread> callers;
    for (size_t i = 0; i < 3; ++i) {
        callers.emplace_back([this, &got, &failures, i] {
            try {
                got[i] = get(1, 1);
            } catch (const errors::error&) {
                ++failures;
            }
        });
    }
    callers.clear();

    // One waiter took the load over, the other got its result.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(control.opens, 1);
    std::vector<fake_partition*> loaded;
    for (fake_partition* p : got) {
        if (p != nullptr) {
            loaded.push_back(p);
        }
    }
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(refs(1, 1), 2u);
    loaded[0]->release();
    loaded[1]->release();
}

TEST_F(registry_concurrency, waiters_on_a_failed_creation_get_nothing) {
    gate creating;
    control.on_create = [&creating](const fs::path& dir) {
        fs::create_directories(dir);
        creating.pass();
        throw errors::error("creation fails");
    };
    std::jthread creator([this] { EXPECT_THROW(create(1, 1), errors::error); });
    creating.wait_entered();

    std::atomic<int> absent{0};
    {
        std::vector<std::jthread> waiters;
        for (size_t i = 0; i < 2; ++i) {
            waiters.emplace_back([this, &absent] { absent += get(1, 1) == nullptr ? 1 : 0; });
        }
        wait_for_refs(1, 1, 3);
        creating.open();
    }
    creator.join();

    EXPECT_EQ(absent, 2);
    EXPECT_EQ(control.opens, 0);  // no one opened the half-created directory
    EXPECT_FALSE(fs::exists(path_of(1, 1)));
    EXPECT_EQ(refs(1, 1), 0u);
    control.on_create = nullptr;
    fake_partition* created = create(1, 1);
    ASSERT_NE(created, nullptr);
    created->release();
}

TEST_F(registry_concurrency, waiters_on_a_creation_get_the_created_partition) {
    gate creating;
    control.on_create = [&creating](const fs::path&) { creating.pass(); };
    fake_partition* created = nullptr;
    std::jthread creator([this, &created] { created = create(1, 1); });
    creating.wait_entered();

    fake_partition* waited = nullptr;
    std::jthread waiter([this, &waited] { waited = get(1, 1); });
    wait_for_refs(1, 1, 2);
    creating.open();
    creator.join();
    waiter.join();

    ASSERT_NE(created, nullptr);
    EXPECT_EQ(waited, created);
    EXPECT_EQ(control.opens, 0);
    created->release();
    waited->release();
}

TEST_F(registry_concurrency, slow_close_racing_a_new_acquire) {
    fake_partition* held = create(1, 1);
    gate closing;
    control.on_close = [&closing](const fs::path&) { closing.pass(); };
    std::jthread releaser([held] { held->release(); });
    closing.wait_entered();

    fake_partition* reloaded = nullptr;
    std::jthread acquirer([this, &reloaded] { reloaded = get(1, 1); });
    wait_for_refs(1, 1, 1);
    // The new holder waits for the close rather than open a second object.
    EXPECT_EQ(control.opens, 0);
    closing.open();
    releaser.join();
    acquirer.join();

    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(control.opens, 1);
    EXPECT_EQ(control.overlaps, 0);
    reloaded->release();
}

TEST_F(registry_concurrency, slow_close_of_a_dropped_partition_racing_its_creation_again) {
    fake_partition* held = create(1, 1, "old");
    storage->drop_table_partition(table_id_t(1), partition_id_t(1));
    gate closing;
    control.on_close = [&closing](const fs::path&) { closing.pass(); };
    std::jthread releaser([held] { held->release(); });
    closing.wait_entered();

    fake_partition* created = nullptr;
    std::jthread creator([this, &created] { created = create(1, 1, "new"); });
    closing.open();
    releaser.join();
    creator.join();

    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->load_name(), "new");
    EXPECT_EQ(control.overlaps, 0);
    created->release();
}

TEST_F(registry_concurrency, drop_while_a_load_is_in_flight) {
    create(1, 1)->release();
    gate opening;
    control.on_open = [&opening](const fs::path&) { opening.pass(); };
    fake_partition* held = nullptr;
    std::jthread loader([this, &held] { held = get(1, 1); });
    opening.wait_entered();

    std::jthread dropper([this] { storage->drop_table_partition(table_id_t(1), partition_id_t(1)); });
    wait_for_refs(1, 1, 2);
    opening.open();
    loader.join();
    dropper.join();

    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->is_dropped());
    EXPECT_EQ(control.opens, 1);
    EXPECT_FALSE(fs::exists(path_of(1, 1)));
    EXPECT_TRUE(reg->collect_partition_info().empty());
    EXPECT_EQ(refs(1, 1), 1u);
    held->release();
    EXPECT_EQ(get(1, 1), nullptr);
}

TEST_F(registry_concurrency, drop_table_walks_on_while_entries_are_erased_under_it) {
    create(4, 1)->release();
    fake_partition* third = create(4, 3);
    storage->drop_table_partition(table_id_t(4), partition_id_t(3));  // erased when `third` goes
    gate creating;
    control.on_create = [&creating](const fs::path&) {
        creating.pass();
        throw errors::error("creation fails");
    };
    std::jthread creator([this] { EXPECT_THROW(create(4, 2), errors::error); });
    creating.wait_entered();

    std::jthread dropper([this] { storage->drop_table(table_id_t(4)); });
    wait_for_refs(4, 2, 2);  // the table's drop waits on the creation
    third->release();
    EXPECT_EQ(refs(4, 3), 0u);
    creating.open();
    creator.join();
    dropper.join();

    EXPECT_TRUE(reg->collect_partition_info().empty());
    for (int p : {1, 2, 3}) {
        EXPECT_FALSE(fs::exists(path_of(4, p))) << p;
        EXPECT_EQ(refs(4, p), 0u) << p;
    }
}

TEST_F(registry_concurrency, release_of_the_last_share_while_a_load_is_in_flight) {
    fake_partition* first = create(1, 1);
    create(1, 2)->release();
    fake_partition* third = create(1, 3);

    gate opening;
    control.on_open = [&opening](const fs::path&) { opening.pass(); };
    fake_partition* second = nullptr;
    std::jthread loader([this, &second] { second = get(1, 2); });
    opening.wait_entered();
    // Loads run outside the registry's lock: a release does not wait for one.
    first->release();
    EXPECT_EQ(refs(1, 1), 0u);
    opening.open();
    loader.join();
    ASSERT_NE(second, nullptr);

    // Only the two loaded partitions hold the registry now; both close at
    // once, and the registry goes with whichever release ends last.
    storage.reset();
    reg.reset();
    std::latch both_closing(2);
    control.on_close = [&both_closing](const fs::path&) { both_closing.arrive_and_wait(); };
    {
        std::jthread a([second] { second->release(); });
        std::jthread b([third] { third->release(); });
    }
    EXPECT_EQ(control.closes, 4);
}

TEST_F(registry_concurrency, random_operations_from_many_threads) {
    constexpr int THREADS = 6;
    constexpr int STEPS = 150;
    std::vector<std::jthread> workers;
    for (int w = 0; w < THREADS; ++w) {
        workers.emplace_back([this, w] {
            std::mt19937 random(static_cast<unsigned>(w) + 1);
            std::vector<fake_partition*> held;
            for (int step = 0; step < STEPS; ++step) {
                const int t = static_cast<int>(random() % 2);
                const int p = static_cast<int>(random() % 3);
                switch (random() % 7) {
                    case 0:
                        if (fake_partition* c = create(t, p)) {
                            held.push_back(c);
                        }
                        break;
                    case 1:
                    case 2:
                        if (fake_partition* g = get(t, p)) {
                            held.push_back(g);
                        }
                        break;
                    case 3:
                        storage->drop_table_partition(table_id_t(t), partition_id_t(p));
                        break;
                    case 4:
                        if (random() % 4 == 0) {
                            storage->drop_table(table_id_t(t));
                        } else {
                            storage->set_low_watermark(step);
                        }
                        break;
                    default:
                        if (!held.empty()) {
                            const size_t i = random() % held.size();
                            held[i]->release();
                            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                        }
                        reg->collect_partition_info();
                }
            }
            for (fake_partition* h : held) {
                h->release();
            }
        });
    }
    workers.clear();

    EXPECT_EQ(control.overlaps, 0);
    for (const auto& info : reg->collect_partition_info()) {
        EXPECT_EQ(refs(info.table_id.id(), info.part_id.id()), 0u);
        EXPECT_TRUE(fs::exists(path_of(info.table_id.id(), info.part_id.id()) / "name"));
    }
    // What stays registered is what a new walk of the directory finds.
    const auto before = reg->collect_partition_info();
    storage.reset();
    reg.reset();
    fake_storage reopened(root);
    const auto after = reopened.get_registry()->collect_partition_info();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].table_id, after[i].table_id);
        EXPECT_EQ(before[i].part_id, after[i].part_id);
    }
}

}  // namespace
