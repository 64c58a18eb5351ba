// The split store under concurrent callers: readers sharing one open of a
// blob file, a delete while handles are held, a first open that fails with
// readers waiting behind it, a delete meeting a first open, and overlapping
// creations. The first open is held back by the open gate (open_gate.h), and
// threads meet at latches; nothing waits on the clock.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bstore/bstore.h"
#include "bstore/bstore_split.h"
#include "tests/bstore/bstore_test_util.h"
#include "tests/bstore/open_gate.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::bstore::blob;
using velmora::bstore::bstore;
using velmora::bstore::bstore_split;
using velmora::bstore::id_t;
using velmora::test::content;
using velmora::test::payload;
using velmora::test::store_bytes;

constexpr int READERS = 8;

class bstore_concurrency : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(store_bytes(*store, bytes), 0u); }

    bstore_split& split() { return velmora::test::as_split(store); }

    // Waits until the blob has this many readers (handles, openers and waiters).
    void wait_for_readers(id_t id, uint32_t n) {
        while (split().readers_of(id) != n) {
            std::this_thread::yield();
        }
    }

    const velmora::test::temp_dir dir;
    const fs::path root = dir / "store";
    const fs::path blob_path = root / "blobs" / "0";
    std::shared_ptr<bstore> store = bstore::create(root.string(), "type=split");
    const std::vector<std::byte> bytes = payload(50000, 3);
};

TEST_F(bstore_concurrency, readers_of_one_blob_share_one_open_of_its_file) {
    const int opens_before = open_gate::opens_of(blob_path);
    std::latch all_hold(READERS);
    std::vector<std::vector<std::byte>> seen(READERS);
    std::vector<std::thread> threads;
    for (int t = 0; t < READERS; ++t) {
        threads.emplace_back([&, t] {
            const std::unique_ptr<blob> handle = store->get_blob(0);
            all_hold.arrive_and_wait();
            seen[t] = content(*handle);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& s : seen) {
        EXPECT_EQ(s, bytes);
    }
    EXPECT_EQ(open_gate::opens_of(blob_path) - opens_before, 1);
    EXPECT_EQ(split().readers_of(0), 0u);
}

TEST_F(bstore_concurrency, handles_keep_reading_a_blob_deleted_under_them) {
    std::latch held(READERS + 1);
    std::latch deleted(READERS + 1);
    std::vector<std::vector<std::byte>> seen(READERS);
    std::vector<std::thread> threads;
    for (int t = 0; t < READERS; ++t) {
        threads.emplace_back([&, t] {
            const std::unique_ptr<blob> handle = store->get_blob(0);
            held.arrive_and_wait();
            deleted.arrive_and_wait();
            seen[t] = content(*handle);
        });
    }
    held.arrive_and_wait();
    store->delete_blob(0);
    EXPECT_FALSE(fs::exists(blob_path));
    EXPECT_EQ(store->get_blob(0), nullptr);
    deleted.arrive_and_wait();
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& s : seen) {
        EXPECT_EQ(s, bytes);
    }
    EXPECT_EQ(split().readers_of(0), 0u);
    EXPECT_THROW(store->get_blob(0), errors::system_error);
}

TEST_F(bstore_concurrency, a_failed_first_open_wakes_every_waiter_with_its_error) {
    open_gate::arm(blob_path);
    std::mutex mutex;
    std::vector<std::string> errors_seen;
    int handles = 0;
    const auto reader = [&] {
        try {
            const std::unique_ptr<blob> handle = store->get_blob(0);
            const std::lock_guard lock(mutex);
            handles += handle != nullptr;
        } catch (const errors::system_error& e) {
            const std::lock_guard lock(mutex);
            errors_seen.push_back(std::to_string(e.code().value()) + " " + e.what());
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(reader);
    open_gate::wait_until_held();
    for (int t = 1; t < READERS; ++t) {
        threads.emplace_back(reader);
    }
    wait_for_readers(0, READERS);
    open_gate::release(EIO);
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(handles, 0);
    ASSERT_EQ(errors_seen.size(), size_t{READERS});
    for (const auto& e : errors_seen) {
        EXPECT_EQ(e, errors_seen.front());
    }
    EXPECT_EQ(errors_seen.front().rfind(std::to_string(EIO) + " ", 0), 0u) << errors_seen.front();

    // Nothing is left of the failed entry: the next reader opens afresh.
    EXPECT_EQ(split().readers_of(0), 0u);
    const std::unique_ptr<blob> handle = store->get_blob(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(content(*handle), bytes);
}

TEST_F(bstore_concurrency, a_delete_meeting_a_first_open_leaves_the_reader_the_old_bytes) {
    open_gate::arm(blob_path);
    std::unique_ptr<blob> handle;
    std::thread reader([&] { handle = store->get_blob(0); });
    open_gate::wait_until_held();
    std::latch deleting(1);
    std::thread deleter([&] {
        deleting.count_down();
        store->delete_blob(0);
    });
    deleting.wait();
    // The delete may reach the store before or after the open goes on; either
    // way the reader asked first and gets the file.
    open_gate::release(0);
    reader.join();
    deleter.join();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(fs::exists(blob_path));
    EXPECT_EQ(store->get_blob(0), nullptr);
    EXPECT_EQ(content(*handle), bytes);
    handle.reset();
    EXPECT_EQ(split().readers_of(0), 0u);
}

TEST_F(bstore_concurrency, overlapping_creations_get_distinct_ids_and_a_manifest_past_them_all) {
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 20;
    std::latch start(THREADS);
    std::vector<std::vector<id_t>> ids(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < PER_THREAD; ++i) {
                ids[t].push_back(store_bytes(*store, payload(100 + i, static_cast<unsigned>(t * PER_THREAD + i))));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<id_t> all = {0};
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < PER_THREAD; ++i) {
            EXPECT_TRUE(all.insert(ids[t][i]).second) << "id " << ids[t][i] << " handed out twice";
            EXPECT_EQ(content(*store->get_blob(ids[t][i])),
                      payload(100 + i, static_cast<unsigned>(t * PER_THREAD + i)));
        }
    }
    const id_t count = THREADS * PER_THREAD + 1;
    EXPECT_EQ(*all.rbegin(), count - 1);
    EXPECT_EQ(velmora::test::manifest_next_id(root), count);
    store = bstore::open(root.string());
    EXPECT_EQ(store_bytes(*store, {}), count);
}

}  // namespace
