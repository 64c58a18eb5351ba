// Three trees sharing a region of eight tiny mem-table buffers, so that the
// balancer keeps flushing them: per tree a writer, two readers, a scanner and
// a flusher that raises the low watermark and now and then compacts fully run
// at once. Readers and scans only ever see whole rows that were written, in
// key order; once every thread has finished, each key reads as its last
// write, also after reopening. Run under ThreadSanitizer.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"

namespace velmora::merge_tree {
namespace {

using test::read_row;
using test::row_value;

constexpr int TREES = 3;
constexpr int KEYS = 200;
constexpr int WRITES = 4000;

class merge_tree_stress : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::configure_tiny_trees(4096, 8, 2);
        // Memory-backed files: the test is about threads, not sync delays.
        if (std::filesystem::is_directory("/dev/shm")) {
            ::setenv("TMPDIR", "/dev/shm", 1);
        }
    }

    const test::temp_dir dir;
};

// The value a write of key k at ts carries: readers can tell it is whole.
row_value value_of(std::int64_t k, tx_timestamp ts) { return {ts, "key " + std::to_string(k)}; }

TEST_F(merge_tree_stress, writers_readers_flushes_and_the_balancer_on_three_trees) {
    std::vector<std::unique_ptr<merge_tree>> trees;
    for (int t = 0; t < TREES; ++t) {
        trees.push_back(std::make_unique<merge_tree>(test::tree_schema(), dir / std::to_string(t)));
    }
    // Per tree and key the last timestamp written (by the writer only).
    std::vector<std::vector<tx_timestamp>> last(TREES, std::vector<tx_timestamp>(KEYS, 0));
    std::atomic<int> writers_left{TREES};
    std::vector<std::atomic<tx_timestamp>> progress(TREES);  // per tree the last timestamp written
    std::vector<std::thread> threads;
    for (int t = 0; t < TREES; ++t) {
        merge_tree& tree = *trees[t];
        threads.emplace_back([&tree, &last, &writers_left, &progress, t] {
            std::mt19937 random(t);
            for (tx_timestamp ts = 1; ts <= WRITES; ++ts) {
                const std::int64_t k = random() % KEYS;
                test::upsert(tree, ts, k, value_of(k, ts), rowid_t(k, ts));
                last[t][k] = ts;
                progress[t].store(ts);
            }
            writers_left.fetch_sub(1);
        });
        for (int r = 0; r < 2; ++r) {
            threads.emplace_back([&tree, &writers_left, t, r] {
                std::mt19937 random(100 + 10 * t + r);
                while (writers_left.load() > 0) {
                    const std::int64_t k = random() % KEYS;
                    const auto got = read_row(tree, WRITES, k);
                    if (got) {
                        ASSERT_TRUE(got->v.has_value());
                        ASSERT_EQ(*got, value_of(k, *got->v));
                    }
                    const persisted_row_tag tag = tree.get_last_persisted_row_tag();
                    ASSERT_LE(tag.ts, WRITES);
                    // Shared holders one after another would starve the writer.
                    std::this_thread::yield();
                }
            });
        }
        threads.emplace_back([&tree, &writers_left] {
            while (writers_left.load() > 0) {
                // Keys ascend and every row is one written whole.
                const auto it = tree.get_iterator(WRITES, utils::bitset(3, true));
                std::int64_t previous = -1;
                while (it->get_next([&previous](const tuple_view& row) {
                    std::int64_t k = 0;
                    std::int64_t v = 0;
                    std::memcpy(&k, row[0]->data(), sizeof k);
                    std::memcpy(&v, row[1]->data(), sizeof v);
                    ASSERT_LT(previous, k);
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(row[2]->data()), row[2]->size()),
                              value_of(k, v).s);
                    previous = k;
                })) {
                }
                std::this_thread::yield();
            }
        });
        // Every hundred writes a flush and a raised watermark, every five
        // hundred a full compaction.
        threads.emplace_back([&tree, &writers_left, &progress, t] {
            tx_timestamp next = 100;
            while (writers_left.load() > 0) {
                const tx_timestamp written = progress[t].load();
                if (written < next) {
                    std::this_thread::yield();
                    continue;
                }
                next = written + 100;
                tree.flush_memtable();
                tree.set_low_watermark(written - 50);
                if (written % 500 < 100) {
                    tree.make_full_compaction();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < TREES; ++t) {
        for (int pass = 0; pass < 2; ++pass) {
            for (std::int64_t k = 0; k < KEYS; ++k) {
                const auto expected =
                    last[t][k] == 0 ? std::optional<row_value>() : std::optional<row_value>(value_of(k, last[t][k]));
                ASSERT_EQ(read_row(*trees[t], WRITES, k), expected) << "tree " << t << " key " << k;
            }
            trees[t].reset();
            trees[t] = std::make_unique<merge_tree>(dir / std::to_string(t));
        }
    }
}

}  // namespace
}  // namespace velmora::merge_tree
