// Scans opened and closed on several threads while the partition is dropped:
// each scan sees every row or none, the files go exactly once and only after
// the last scan, and every reference goes back to the registry.
#include <cstdint>
#include <filesystem>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "storage/cursor.h"
#include "storage/partition_storage.h"
#include "storage/table_partition.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/storage/cursor_test_util.h"
#include "tests/utils/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using storage::cursor;
using storage::table_partition;

constexpr int THREADS = 4;
constexpr int SCANS_PER_THREAD = 15;
constexpr std::int64_t ROWS = 300;

class partition_concurrency_test : public testing::Test {
protected:
    static void SetUpTestSuite() { configure_tiny_trees(16 * 1024, 64, 2); }

    static void fill(table_partition& p) {
        for (std::int64_t k = 0; k < ROWS; k++) {
            const auto row = row_bytes(k, {k, "v"});
            p.upsert(10, rowid_t(), bytes_view(row.data(), row.size()));
        }
        p.get_tree().flush_memtable();
    }

    // Runs the scans on THREADS threads and `drop` on this one once the first
    // scan of every thread has been opened; returns the row counts seen (0
    // for a scan that `open` could not make).
    static std::vector<std::size_t> scan_while(const std::function<cursor*()>& open,
                                               const std::function<void(cursor*)>& close,
                                               const std::function<void()>& drop) {
        std::latch opened(THREADS);
        std::vector<std::vector<std::size_t>> seen(THREADS);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; t++) {
            threads.emplace_back([&, t] {
                for (int s = 0; s < SCANS_PER_THREAD; s++) {
                    cursor* c = open();
                    if (s == 0) {
                        opened.count_down();
                    }
                    seen[t].push_back(c ? drain(*c).size() : 0);
                    close(c);
                }
            });
        }
        opened.wait();
        drop();
        for (std::thread& t : threads) {
            t.join();
        }
        std::vector<std::size_t> all;
        for (const auto& counts : seen) {
            all.insert(all.end(), counts.begin(), counts.end());
        }
        return all;
    }

    static void expect_whole_or_empty(const std::vector<std::size_t>& counts) {
        ASSERT_EQ(counts.size(), static_cast<std::size_t>(THREADS * SCANS_PER_THREAD));
        for (const std::size_t n : counts) {
            EXPECT_TRUE(n == 0 || n == static_cast<std::size_t>(ROWS)) << n;
        }
    }

    temp_dir dir;
};

TEST_F(partition_concurrency_test, drop_races_scans_of_one_partition) {
    table_partition p(tree_schema(), dir / "p", "t");
    fill(p);
    const auto counts = scan_while([&] { return new cursor(&p, merge_tree::merge_tree::NEWEST); },
                                   [](cursor* c) { delete c; }, [&] { p.drop(); });
    expect_whole_or_empty(counts);
    EXPECT_EQ(p.get_retention_token(), 0u);
    EXPECT_FALSE(fs::exists(dir / "p"));
}

TEST_F(partition_concurrency_test, drop_through_the_storage_races_handles_and_cursors) {
    storage::storage store(dir / "root");
    const table_id_t table(1);
    const partition_id_t part(1);
    table_partition* created = store.create_table_partition("t", table, part, tree_schema());
    ASSERT_NE(created, nullptr);
    fill(*created);
    created->release();

    // Each scan takes a handle, opens its cursor and gives the handle back at
    // once; after the drop the handle may be gone (no cursor).
    const auto counts = scan_while(
        [&]() -> cursor* {
            table_partition* p = store.get_table_partition(table, part);
            if (p == nullptr) {
                return nullptr;
            }
            auto* c = new cursor(p, merge_tree::merge_tree::NEWEST);
            p->release();
            return c;
        },
        [](cursor* c) { delete c; }, [&] { store.drop_table_partition(table, part); });
    expect_whole_or_empty(counts);
    EXPECT_EQ(store.get_table_partition(table, part), nullptr);
    EXPECT_EQ(store.get_registry()->reference_count(table, part), 0u);
    EXPECT_FALSE(fs::exists(dir / "root" / "1" / "1"));
}

}  // namespace
}  // namespace velmora::test
