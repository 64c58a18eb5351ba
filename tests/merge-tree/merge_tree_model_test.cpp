// The merge tree against a plain model: seeded random upserts and removals
// with rising timestamps, forced flushes, full compactions, low-watermark
// raises and close-and-reopen, on tiny mem-tables with fan-out 2. After every
// step, point reads at timestamps at or above the low watermark equal the
// model's answer, and every level keeps its capacity, its order and its
// non-overlapping key ranges. A failure names the seed and the step.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_reader_pack.h"
#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"

namespace velmora::merge_tree {
namespace {

using test::row_value;

// The versions of every key, oldest first; a removal has no value.
class model {
public:
    void put(std::int64_t k, tx_timestamp ts, std::optional<row_value> value) { keys[k].push_back({ts, value}); }

    // The newest version at or before ts, when it is live.
    std::optional<row_value> read(std::int64_t k, tx_timestamp ts) const {
        const auto it = keys.find(k);
        if (it == keys.end()) {
            return std::nullopt;
        }
        std::optional<row_value> found;
        for (const auto& v : it->second) {
            if (v.ts <= ts) {
                found = v.value;
            }
        }
        return found;
    }

    // Every key live at ts, in key order.
    std::vector<std::pair<std::int64_t, row_value>> scan(tx_timestamp ts) const {
        std::vector<std::pair<std::int64_t, row_value>> rows;
        for (const auto& entry : keys) {
            if (auto value = read(entry.first, ts)) {
                rows.emplace_back(entry.first, *value);
            }
        }
        return rows;
    }

private:
    struct version {
        tx_timestamp ts;
        std::optional<row_value> value;
    };
    std::map<std::int64_t, std::vector<version>> keys;
};

class merge_tree_model : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::configure_tiny_trees(2048, 64, 2);
        // Memory-backed files: the test is about contents, not sync delays.
        if (std::filesystem::is_directory("/dev/shm")) {
            ::setenv("TMPDIR", "/dev/shm", 1);
        }
    }

    // Key order within each segment (newest first within a key) and no
    // overlap between neighbours of a level; level capacities.
    static void check_levels(const merge_tree& tree) {
        const auto state = tree.get_state();
        for (size_t level = 0; level < state->levels.size(); ++level) {
            const auto& segments = state->levels[level];
            ASSERT_LE(segments.size(), merge_tree::get_max_size(static_cast<level_t>(level))) << "level " << level;
            std::optional<std::int64_t> previous_last;
            for (const auto& seg : segments) {
                column_reader_pack pack;
                pack.prepare(*seg, seg->get_schema().num_columns() + 1);
                std::int64_t last_key = 0;
                tx_timestamp last_ts = 0;
                for (uint32_t r = 0; r < seg->get_num_tuples(); ++r) {
                    std::int64_t k = 0;
                    tx_timestamp ts = 0;
                    std::memcpy(&k, pack.get_reader(0).value_bytes(r).data(), sizeof k);
                    std::memcpy(&ts, pack.get_reader(3).value_bytes(r).data(), sizeof ts);
                    if (r == 0) {
                        if (previous_last) {
                            ASSERT_LE(*previous_last, k) << "level " << level << " overlaps";
                        }
                    } else {
                        ASSERT_TRUE(last_key < k || (last_key == k && last_ts >= ts))
                            << "segment " << seg->get_seqno() << " out of order at row " << r;
                    }
                    last_key = k;
                    last_ts = ts;
                }
                previous_last = last_key;
            }
        }
    }

    // A whole scan of the tree at ts.
    static std::vector<std::pair<std::int64_t, row_value>> scan(merge_tree& tree, tx_timestamp ts) {
        std::vector<std::pair<std::int64_t, row_value>> rows;
        const auto it = tree.get_iterator(ts, utils::bitset(3, true));
        while (it->get_next([&rows](const tuple_view& row) {
            std::int64_t k = 0;
            std::memcpy(&k, row[0]->data(), sizeof k);
            row_value value;
            if (row[1]) {
                value.v.emplace();
                std::memcpy(&*value.v, row[1]->data(), sizeof(std::int64_t));
            }
            if (row[2]) {
                value.s.emplace(reinterpret_cast<const char*>(row[2]->data()), row[2]->size());
            }
            rows.emplace_back(k, value);
        })) {
        }
        return rows;
    }

    // One seeded run of `steps` operations.
    void run(unsigned seed, int steps) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const test::temp_dir dir;
        auto tree = std::make_unique<merge_tree>(test::tree_schema(), dir / "tree");
        model expected;
        tx_timestamp now = 0;
        tx_timestamp watermark = 0;
        constexpr int KEYS = 150;
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int op = pick(1000);
            if (op < 700) {
                const std::int64_t k = pick(KEYS);
                const row_value value{pick(3) == 0 ? std::nullopt : std::optional<std::int64_t>(step),
                                      pick(4) == 0 ? std::nullopt : std::optional<std::string>(std::string(
                                                                        1 + pick(40), static_cast<char>('a' + pick(26))))};
                ++now;
                test::upsert(*tree, now, k, value, rowid_t(k, now));
                expected.put(k, now, value);
            } else if (op < 900) {
                const std::int64_t k = pick(KEYS);
                const bool live = expected.read(k, INT64_MAX).has_value();
                ++now;
                ASSERT_EQ(test::remove(*tree, now, k), live) << "key " << k;
                if (live) {
                    expected.put(k, now, std::nullopt);
                }
            } else if (op < 940) {
                tree->flush_memtable();
            } else if (op < 960) {
                compact(*tree);
            } else if (op < 985) {
                watermark = std::max<tx_timestamp>(watermark, now - pick(50));
                tree->set_low_watermark(watermark);
            } else {
                tree.reset();
                tree = std::make_unique<merge_tree>(dir / "tree");
                tree->set_low_watermark(watermark);
            }
            ASSERT_NO_FATAL_FAILURE(check_levels(*tree));
            if (step % 10 == 0) {
                const tx_timestamp ts = watermark + pick(static_cast<int>(now - watermark + 2));
                const auto got = scan(*tree, ts);
                const auto want = expected.scan(ts);
                for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
                    ASSERT_EQ(got[i], want[i]) << "scan at " << ts << ", row " << i;
                }
                ASSERT_EQ(got.size(), want.size()) << "scan at " << ts;
            }
            // A few reads after each step, all keys now and then.
            const int reads = step % 50 == 0 ? KEYS : 4;
            for (int r = 0; r < reads; ++r) {
                const std::int64_t k = reads == KEYS ? r : pick(KEYS);
                const tx_timestamp ts = watermark + pick(static_cast<int>(now - watermark + 2));
                ASSERT_EQ(test::read_row(*tree, ts, k), expected.read(k, ts)) << "key " << k << " at " << ts;
            }
        }
    }

    static void compact(merge_tree& tree) { tree.make_full_compaction(); }
};

TEST_F(merge_tree_model, point_reads_equal_the_model_through_flushes_compactions_and_reopening) {
    for (unsigned seed : {1u, 2u, 3u}) {
        ASSERT_NO_FATAL_FAILURE(run(seed, 1200));
    }
}

}  // namespace
}  // namespace velmora::merge_tree
