// The block cache under a merge tree: point reads fill it, scans and merges
// leave it as it is, and the blocks of segments that a merge retires leave it
// when the segments go, while reads go on answering from the new ones.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/block_cache.h"
#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"

namespace velmora::merge_tree {
namespace {

using test::read_row;
using test::row_value;

class merge_tree_block_cache : public testing::Test {
protected:
    static void SetUpTestSuite() { test::configure_tiny_trees(4096, 64, 64); }

    std::unique_ptr<merge_tree> create() const {
        return std::make_unique<merge_tree>(test::tree_schema(), dir / "tree");
    }

    // Keys [0, n) at ts, value v = ts, then a flush.
    static void flush_keys(merge_tree& tree, int n, tx_timestamp ts) {
        for (int k = 0; k < n; ++k) {
            test::upsert(tree, ts, k, {ts, k % 3 == 0 ? std::optional<std::string>() : "x"});
        }
        tree.flush_memtable();
    }

    static std::vector<uint64_t> segment_ids(const tree_state& state) {
        std::vector<uint64_t> ids;
        for (const auto& level : state.levels) {
            for (const auto& seg : level) {
                ids.push_back(seg->get_cache_id());
            }
        }
        return ids;
    }

    static size_t blocks_of(const std::vector<uint64_t>& ids) {
        size_t n = 0;
        for (uint64_t id : ids) {
            n += block_cache::shared().num_blocks(id);
        }
        return n;
    }

    const test::temp_dir dir;
};

TEST_F(merge_tree_block_cache, scans_leave_it_and_retired_segments_take_their_blocks_along) {
    auto tree = create();
    for (tx_timestamp ts = 10; ts < 13; ++ts) {
        flush_keys(*tree, 40, ts);
    }
    const std::vector<uint64_t> before = segment_ids(*tree->get_state());
    ASSERT_GE(before.size(), 3u);

    // A full scan loads whole columns and keeps none of them in the cache.
    auto it = tree->get_iterator(100, utils::bitset(3, true));
    int rows = 0;
    while (it->get_next([&rows](const tuple_view&) { ++rows; })) {
    }
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(blocks_of(before), 0u);

    for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(read_row(*tree, 100, k), (row_value{12, k % 3 == 0 ? std::optional<std::string>() : "x"})) << k;
    }
    EXPECT_GT(blocks_of(before), 0u);

    // The compaction's merge reads whole columns too; the segments it retires
    // go once nothing holds them, and their blocks with them.
    tree->make_full_compaction();
    const std::vector<uint64_t> after = segment_ids(*tree->get_state());
    EXPECT_EQ(blocks_of(after), 0u);
    EXPECT_GT(blocks_of(before), 0u) << "the scan's snapshot still holds the old segments";
    it.reset();
    EXPECT_EQ(blocks_of(before), 0u);

    for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(read_row(*tree, 100, k), (row_value{12, k % 3 == 0 ? std::optional<std::string>() : "x"})) << k;
    }
    EXPECT_GT(blocks_of(after), 0u);
    tree.reset();
    EXPECT_EQ(blocks_of(after), 0u);
}

}  // namespace
}  // namespace velmora::merge_tree
