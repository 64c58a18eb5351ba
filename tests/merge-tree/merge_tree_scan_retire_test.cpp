// A segment that a merge retires while a scan reads it: its directory goes
// when the scan is released, in the releasing thread, and never later. The
// worker pool is made to keep finished tasks for a while before destroying
// them, so that anything a finished load still held would outlive the scan
// and the tree by that long.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"
#include "utils/thread_pool.h"

namespace velmora::merge_tree {
namespace {

namespace fs = std::filesystem;
using test::entries;
using test::read_row;
using test::row_value;

constexpr std::chrono::milliseconds RELEASE_DELAY{500};
constexpr int KEYS = 20;

class merge_tree_scan_retire : public testing::Test {
protected:
    static void SetUpTestSuite() { test::configure_tiny_trees(4096, 64, 2); }
    void SetUp() override { utils::thread_pool::set_release_delay(RELEASE_DELAY); }
    void TearDown() override { utils::thread_pool::set_release_delay(std::chrono::milliseconds(0)); }

    fs::path tree_dir() const { return dir / "tree"; }
    std::unique_ptr<merge_tree> create() const { return std::make_unique<merge_tree>(test::tree_schema(), tree_dir()); }

    static void flush_keys(merge_tree& tree, tx_timestamp ts) {
        for (int k = 0; k < KEYS; ++k) {
            test::upsert(tree, ts, k, {ts, "x"});
        }
        tree.flush_memtable();
    }

    // Segment "1" is read by a scan whose loads have all run, then a second
    // flush merges it away; the scan is released at the end.
    void scan_over_a_retired_segment(merge_tree& tree) const {
        flush_keys(tree, 10);
        ASSERT_EQ(test::level_seqnos(tree), (std::vector<std::vector<seqno_t>>{{1}}));
        auto scan = tree.get_iterator(20, utils::bitset(3, true));
        int rows = 0;
        while (scan->get_next([&rows](const tuple_view&) { ++rows; })) {
        }
        ASSERT_EQ(rows, KEYS);
        flush_keys(tree, 20);
        ASSERT_NE(test::level_seqnos(tree), (std::vector<std::vector<seqno_t>>{{1}}));
        EXPECT_TRUE(fs::exists(tree_dir() / "1")) << "the scan still holds it";
        scan.reset();
    }

    // Longer than any finished task is kept by the pool.
    static void outwait_the_pool() { std::this_thread::sleep_for(2 * RELEASE_DELAY); }

    const test::temp_dir dir;
};

TEST_F(merge_tree_scan_retire, the_directory_goes_with_the_scan_and_nothing_goes_after_the_close) {
    auto tree = create();
    scan_over_a_retired_segment(*tree);
    EXPECT_FALSE(fs::exists(tree_dir() / "1"));
    tree.reset();
    const std::vector<std::string> at_close = entries(tree_dir());
    outwait_the_pool();
    EXPECT_EQ(entries(tree_dir()), at_close);
}

TEST_F(merge_tree_scan_retire, a_tree_made_again_where_a_removed_one_was_keeps_its_segments) {
    {
        auto tree = create();
        scan_over_a_retired_segment(*tree);
        ASSERT_TRUE(tree->mark_as_dropped());
        tree->remove_dropped();
    }
    ASSERT_FALSE(fs::exists(tree_dir()));
    {
        auto tree = create();
        flush_keys(*tree, 30);
        ASSERT_EQ(test::level_seqnos(*tree), (std::vector<std::vector<seqno_t>>{{1}}));
    }
    const std::vector<std::string> at_close = entries(tree_dir());
    outwait_the_pool();
    EXPECT_EQ(entries(tree_dir()), at_close);
    merge_tree reopened(tree_dir());
    for (int k = 0; k < KEYS; ++k) {
        ASSERT_EQ(read_row(reopened, 40, k), (row_value{30, "x"})) << k;
    }
}

}  // namespace
}  // namespace velmora::merge_tree
