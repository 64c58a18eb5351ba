// The merge tree's merges: flushes into a non-empty level 0, full
// compaction, a scan outliving both, and failures of merges in a flush, in a
// full compaction and at open, after which every row stays readable and every
// layout on disk lists only directories that exist.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/layout_file.h"
#include "merge-tree/layout_recovery.h"
#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace velmora::merge_tree {
namespace {

namespace fs = std::filesystem;
namespace fp = utils::failpoint;
using test::read_row;
using test::row_value;

class merge_tree_compaction : public testing::Test {
protected:
    static void SetUpTestSuite() { test::configure_tiny_trees(4096, 64, 2); }
    void TearDown() override { fp::disarm_all(); }

    fs::path tree_dir() const { return dir / "tree"; }
    std::unique_ptr<merge_tree> create() const { return std::make_unique<merge_tree>(test::tree_schema(), tree_dir()); }

    // Keys [first, first + n) at ts, value v = ts, then a flush.
    static void flush_keys(merge_tree& tree, int first, int n, tx_timestamp ts) {
        for (int k = first; k < first + n; ++k) {
            test::upsert(tree, ts, k, {ts, "x"});
        }
        tree.flush_memtable();
    }

    static size_t segment_count(const merge_tree& tree) {
        size_t n = 0;
        for (const auto& level : tree.get_state()->levels) {
            n += level.size();
        }
        return n;
    }

    void expect_whole_on_disk() const {
        const layout_choice choice = choose_layout(tree_dir());
        EXPECT_TRUE(choice.rejected.empty()) << choice.rejected.front().reason;
    }

    const test::temp_dir dir;
};

TEST_F(merge_tree_compaction, flushes_merge_into_level_0_and_full_compaction_fills_the_last_level) {
    auto tree = create();
    EXPECT_TRUE(tree->make_full_compaction().empty());
    for (int round = 0; round < 6; ++round) {
        flush_keys(*tree, round * 5, 20, 10 + round);
        for (size_t level = 0; level < tree->get_state()->levels.size(); ++level) {
            EXPECT_LE(tree->get_state()->levels[level].size(), merge_tree::get_max_size(static_cast<level_t>(level)));
        }
    }
    test::upsert(*tree, 50, 1000, {50, "active"});
    const tree_level last = tree->make_full_compaction();
    const auto state = tree->get_state();
    ASSERT_FALSE(state->levels.empty());
    EXPECT_EQ(last, state->levels.back());
    for (size_t level = 0; level + 1 < state->levels.size(); ++level) {
        EXPECT_TRUE(state->levels[level].empty()) << level;
    }
    for (int k = 0; k < 45; ++k) {
        const tx_timestamp newest = 10 + std::min(5, k / 5);
        ASSERT_EQ(read_row(*tree, 100, k), (row_value{newest, "x"})) << k;
    }
    EXPECT_EQ(read_row(*tree, 100, 1000), (row_value{50, "active"}));
    expect_whole_on_disk();
}

TEST_F(merge_tree_compaction, a_scan_keeps_its_snapshot_through_a_flush_and_a_full_compaction) {
    auto tree = create();
    flush_keys(*tree, 0, 30, 10);
    test::upsert(*tree, 20, 5, {20, "newer"});
    const auto it = tree->get_iterator(30, utils::bitset(3, true));
    flush_keys(*tree, 0, 30, 40);
    tree->make_full_compaction();
    std::vector<std::int64_t> values;
    while (it->get_next([&values](const tuple_view& row) {
        std::int64_t v = 0;
        std::memcpy(&v, row[1]->data(), sizeof v);
        values.push_back(v);
    })) {
    }
    ASSERT_EQ(values.size(), 30u);
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(values[k], k == 5 ? 20 : 10) << k;
    }
}

// A merge output that fails to close: the flush fails after its segment was
// written and replaced the mem-table's rows; the retry reuses the segment.
TEST_F(merge_tree_compaction, a_flush_whose_merge_fails_is_retried_without_losing_or_doubling_rows) {
    auto tree = create();
    flush_keys(*tree, 0, 20, 10);
    for (int k = 10; k < 30; ++k) {
        test::upsert(*tree, 20, k, {20, "y"});
    }
    {
        const fp::scoped_arming arming("segment.before_close", fp::action::fail, 2);
        EXPECT_THROW(tree->flush_memtable(), errors::system_error);
    }
    for (int k = 0; k < 30; ++k) {
        ASSERT_TRUE(read_row(*tree, 100, k)) << k;
    }
    tree->flush_memtable();
    for (int k = 0; k < 30; ++k) {
        ASSERT_EQ(read_row(*tree, 100, k), (row_value{k < 10 ? 10 : 20, k < 10 ? "x" : "y"})) << k;
    }
    expect_whole_on_disk();
    tree.reset();
    expect_whole_on_disk();
    tree = std::make_unique<merge_tree>(tree_dir());
    for (int k = 0; k < 30; ++k) {
        ASSERT_EQ(read_row(*tree, 100, k), (row_value{k < 10 ? 10 : 20, k < 10 ? "x" : "y"})) << k;
    }
}

TEST_F(merge_tree_compaction, a_failed_full_compaction_keeps_the_published_state_whole) {
    auto tree = create();
    for (int round = 0; round < 4; ++round) {
        flush_keys(*tree, round * 7, 20, 10 + round);
    }
    const size_t before = segment_count(*tree);
    for (unsigned nth : {1u, 2u, 3u}) {
        {
            const fp::scoped_arming arming("segment.before_close", fp::action::fail, nth);
            try {
                tree->make_full_compaction();
            } catch (const errors::system_error&) {
                EXPECT_EQ(segment_count(*tree), before);
            }
        }
        for (int k = 0; k < 41; ++k) {
            ASSERT_TRUE(read_row(*tree, 100, k)) << k;
        }
        expect_whole_on_disk();
    }
    tree.reset();
    expect_whole_on_disk();
    tree = std::make_unique<merge_tree>(tree_dir());
    for (int k = 0; k < 41; ++k) {
        ASSERT_EQ(read_row(*tree, 100, k), (row_value{10 + std::min(3, k / 7), "x"})) << k;
    }
}

// Level 0 over capacity on disk (as a cut-short compaction leaves it): the
// merge at open fails, is logged, and the tree opens with what it loaded.
TEST_F(merge_tree_compaction, a_failed_compaction_at_open_opens_with_the_loaded_state) {
    // Segments 1 (keys 0..4 at 20) and 2 (5..9 at 20) in level 0, 3 (0..9 at 10) in level 1.
    const auto make_segment = [this](seqno_t seqno, int first, int n, tx_timestamp ts) {
        const test::temp_dir scratch;
        {
            merge_tree source(test::tree_schema(), scratch.path());
            flush_keys(source, first, n, ts);
        }
        fs::create_directories(tree_dir());
        fs::copy(scratch / "1", tree_dir() / std::to_string(seqno), fs::copy_options::recursive);
        fs::copy_file(scratch / "schema", tree_dir() / "schema", fs::copy_options::overwrite_existing);
    };
    make_segment(1, 0, 5, 20);
    make_segment(2, 5, 5, 20);
    make_segment(3, 0, 10, 10);
    save_layout_file(tree_dir() / "_layout_3", layout{{{1, 2}, {3}}, {}});
    {
        const fp::scoped_arming arming("segment.before_close", fp::action::fail);
        merge_tree tree(tree_dir());
        EXPECT_EQ(test::level_seqnos(tree), (std::vector<std::vector<seqno_t>>{{1, 2}, {3}}));
        for (int k = 0; k < 10; ++k) {
            ASSERT_EQ(read_row(tree, 100, k), (row_value{20, "x"})) << k;
            ASSERT_EQ(read_row(tree, 15, k), (row_value{10, "x"})) << k;
        }
    }
    expect_whole_on_disk();
    merge_tree tree(tree_dir());
    EXPECT_LE(tree.get_state()->levels[0].size(), 1u);
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(read_row(tree, 100, k), (row_value{20, "x"})) << k;
        ASSERT_EQ(read_row(tree, 15, k), (row_value{10, "x"})) << k;
    }
}

}  // namespace
}  // namespace velmora::merge_tree
