#include "merge-tree/mem-table/primary_key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/compare.h"
#include "merge-tree/mem-table/key_prefix.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"

namespace velmora::merge_tree::mem_table {
namespace {

using test::value;

// Rows (k0 INT32, k1 STRING, seq INT64) keyed by (k0, k1); seq numbers the inserts.
struct model_entry {
    std::int32_t k0;
    std::string k1;
    tx_timestamp ts;
    std::int64_t seq;
    bool tombstone;
};

// Key ascending, timestamp descending, later insert first.
bool model_before(const model_entry& a, const model_entry& b) {
    return std::tuple(a.k0, a.k1, -a.ts, -a.seq) < std::tuple(b.k0, b.k1, -b.ts, -b.seq);
}

std::int32_t load_i32(const std::byte* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class index_fixture : public ::testing::Test {
protected:
    index_fixture() : t(test::make_descriptor({corvane_type::INT32, corvane_type::STRING, corvane_type::INT64},
                                              {0, 1, NO_COLUMN})) {}

    // Inserts into the index and the model.
    void insert(std::int32_t k0, const std::string& k1, tx_timestamp ts, bool tombstone = false) {
        const std::int64_t seq = static_cast<std::int64_t>(model.size());
        auto p = tombstone ? test::key(t, {k0, k1}) : test::row(t, {k0, k1, seq});
        arena.emplace_back(p->tuple.get_material_size());
        index.insert(ts, p->tuple, arena.back().data());
        model.push_back({k0, k1, ts, seq, tombstone});
    }

    model_entry read(const entry& e) const {
        model_entry m{load_i32(e.tuple.get_element(0).get_data()),
                      std::string(reinterpret_cast<const char*>(e.tuple.get_element(1).varlen_data()),
                                  e.tuple.get_element(1).varlen_size()),
                      e.tx_ts, -1, e.tombstone};
        if (!e.tombstone) {
            std::memcpy(&m.seq, e.tuple.get_element(2).get_data(), 8);
        }
        return m;
    }

    // Entry order of the index: negative when a sorts before b.
    int order(const entry& a, const entry& b) const {
        const int c = velmora::compare(t.material_row, a.tuple, b.tuple);
        return c != 0 ? c : velmora::compare(b.tx_ts, a.tx_ts);
    }

    struct bounds {
        const entry* least;
        const entry* greatest;
    };

    // Checks a subtree; collects its leaves left to right.
    bounds check_node(node_link link, std::size_t depth, bool is_root, std::vector<const leaf_node*>& leaves) const {
        if (depth == 1) {
            const leaf_node* leaf = link.leaf;
            EXPECT_GE(leaf->num_children, is_root ? 1u : 15u);
            EXPECT_LE(leaf->num_children, NUM_CHILDREN_MAX);
            for (std::size_t i = 0; i < leaf->num_children; ++i) {
                EXPECT_EQ(leaf->prefixes[i], key_prefix(t.material_row, leaf->children[i].tuple.get_key().data));
                if (i > 0) {
                    EXPECT_LE(order(leaf->children[i - 1], leaf->children[i]), 0);
                }
            }
            leaves.push_back(leaf);
            return {&leaf->children[0], &leaf->get_last()};
        }
        const inner_node* node = link.inner;
        EXPECT_GE(node->num_children, is_root ? 2u : 15u);
        EXPECT_LE(node->num_children, NUM_CHILDREN_MAX);
        bounds all{nullptr, nullptr};
        const node_separator* previous = nullptr;
        for (std::size_t i = 0; i < node->num_children; ++i) {
            const bounds b = check_node(node->children[i], depth - 1, false, leaves);
            // Equal (key, timestamp) entries may straddle a split, so the next
            // subtree starts not below the separator.
            if (previous != nullptr) {
                EXPECT_LE(compare(t.material_row, *previous, b.least->tx_ts, b.least->tuple), 0);
            }
            if (i + 1 < node->num_children) {
                previous = &node->separators[i];
                EXPECT_EQ(node->prefixes[i], key_prefix(t.material_row, previous->key.data));
                EXPECT_EQ(compare(t.material_row, *previous, b.greatest->tx_ts, b.greatest->tuple), 0);
            }
            all.least = all.least ? all.least : b.least;
            all.greatest = b.greatest;
        }
        return all;
    }

    void check_structure() const {
        if (index.get_depth() == 0) {
            EXPECT_EQ(index.get_first(), nullptr);
            EXPECT_TRUE(index.begin() == index.end());
            return;
        }
        std::vector<const leaf_node*> leaves;
        check_node(index.get_root(), index.get_depth(), true, leaves);
        const leaf_node* chained = index.get_first();
        for (const leaf_node* leaf : leaves) {
            ASSERT_EQ(chained, leaf);
            chained = chained->next;
        }
        EXPECT_EQ(chained, nullptr);
    }

    void check_contents() const {
        std::vector<model_entry> expected = model;
        std::stable_sort(expected.begin(), expected.end(), model_before);
        std::size_t i = 0;
        for (auto it = index.begin(); it != index.end(); ++it, ++i) {
            ASSERT_LT(i, expected.size());
            const model_entry got = read(*it);
            const model_entry& want = expected[i];
            ASSERT_EQ(std::tie(got.k0, got.k1, got.ts, got.tombstone),
                      std::tie(want.k0, want.k1, want.ts, want.tombstone))
                << "at position " << i;
            if (!want.tombstone) {
                ASSERT_EQ(got.seq, want.seq) << "at position " << i;
            }
        }
        EXPECT_EQ(i, expected.size());
    }

    // The model's answer: the newest version of the key not after read_ts.
    const model_entry* model_search(std::int32_t k0, const std::string& k1, tx_timestamp read_ts) const {
        const model_entry* best = nullptr;
        for (const model_entry& m : model) {
            if (m.k0 == k0 && m.k1 == k1 && m.ts <= read_ts &&
                (best == nullptr || m.ts > best->ts || (m.ts == best->ts && m.seq > best->seq))) {
                best = &m;
            }
        }
        return best;
    }

    void check_lookup(std::int32_t k0, const std::string& k1, tx_timestamp read_ts) const {
        const test::material_key k(t, {k0, k1});
        const auto result = index.search(read_ts, t.material_key, k.tuple);
        ASSERT_NE(result.index(), 1u) << "a mem-table never reports upcoming_t";
        const model_entry* want = model_search(k0, k1, read_ts);
        if (want == nullptr) {
            EXPECT_EQ(result.index(), 0u);
        } else if (want->tombstone) {
            EXPECT_EQ(result.index(), 2u);
        } else {
            ASSERT_EQ(result.index(), 3u);
            EXPECT_EQ(read(std::get<3>(result).get()).seq, want->seq);
        }
    }

    test::table t;
    primary_key_index index;
    std::vector<std::vector<std::byte>> arena;  // each row's bytes, never moved
    std::vector<model_entry> model;
};

TEST_F(index_fixture, EmptyIndexFindsNothing) {
    check_structure();
    check_lookup(1, "a", 100);
}

class index_model_test : public index_fixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(index_model_test, MatchesSortedModel) {
    const std::size_t n = GetParam();
    const unsigned seed = 20261226u + static_cast<unsigned>(n);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<std::string> strings{"", "a", "b", "ab", "\x80x", "zz"};
    // Few distinct keys and timestamps, so that equal keys and equal (key,
    // timestamp) pairs are common.
    const auto k0_range = static_cast<std::int32_t>(std::max<std::size_t>(2, n / 50));
    std::uniform_int_distribution<std::int32_t> k0(-k0_range, k0_range);
    std::uniform_int_distribution<std::size_t> k1(0, strings.size() - 1);
    std::uniform_int_distribution<tx_timestamp> ts(0, 8);
    std::uniform_int_distribution<int> percent(0, 99);
    // Checking the whole tree after every insert is quadratic; the largest
    // size is checked at intervals.
    const std::size_t check_every = n > 1000 ? 10000 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        insert(k0(rng), strings[k1(rng)], ts(rng), percent(rng) < 10);
        if ((i + 1) % check_every == 0) {
            check_structure();
            if (HasFatalFailure() || HasNonfatalFailure()) {
                FAIL() << "after insert " << i;
            }
        }
    }
    check_structure();
    check_contents();
    for (int i = 0; i < 300; ++i) {
        check_lookup(k0(rng), strings[k1(rng)], ts(rng) - 1 + percent(rng) % 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, index_model_test, ::testing::Values(0, 1, 31, 32, 33, 1000, 100000));

TEST_F(index_fixture, AscendingInsertsSplitSeventeenSixteen) {
    for (std::int32_t k = 0; k < 33; ++k) {
        insert(k, "", 1);
    }
    ASSERT_EQ(index.get_depth(), 2u);
    const inner_node* root = index.get_root().inner;
    ASSERT_EQ(root->num_children, 2u);
    EXPECT_EQ(root->children[0].leaf->num_children, 17u);
    EXPECT_EQ(root->children[1].leaf->num_children, 16u);
    check_structure();
    check_contents();
}

TEST_F(index_fixture, InsertJustAfterEntry15SplitsSixteenSeventeen) {
    for (std::int32_t k = 0; k < 32; ++k) {
        insert(2 * k, "", 1);
    }
    // After entry 15 (30) and not after entry 16 (32).
    insert(31, "", 1);
    const inner_node* root = index.get_root().inner;
    ASSERT_EQ(root->num_children, 2u);
    EXPECT_EQ(root->children[0].leaf->num_children, 16u);
    EXPECT_EQ(root->children[1].leaf->num_children, 17u);
    check_structure();
    check_contents();
}

TEST_F(index_fixture, EqualToEntry16KeepsSixteenInTheNewLeaf) {
    for (std::int32_t k = 0; k < 32; ++k) {
        insert(k, "", 1);
    }
    insert(16, "", 1);  // equal to entry 16: m is 16, and it goes before the old one
    const inner_node* root = index.get_root().inner;
    EXPECT_EQ(root->children[0].leaf->num_children, 16u);
    EXPECT_EQ(root->children[1].leaf->num_children, 17u);
    check_structure();
    check_contents();
}

TEST_F(index_fixture, AscendingInsertsSplitInnerNodesAndGrowTheRoot) {
    // Once 32 leaves fill the root, the next insert splits the root before it
    // descends, whether or not a leaf below is full.
    for (std::int32_t k = 0; k < 17 * 32 + 17; ++k) {
        insert(k, "", 1);
        if (index.get_depth() == 3) {
            break;
        }
    }
    ASSERT_EQ(index.get_depth(), 3u);
    const inner_node* root = index.get_root().inner;
    ASSERT_EQ(root->num_children, 2u);
    EXPECT_EQ(root->children[0].inner->num_children, 17u);
    EXPECT_EQ(root->children[1].inner->num_children, 15u);
    check_structure();
    check_contents();
}

TEST_F(index_fixture, EqualKeyAndTimestampKeepsBothLaterFirst) {
    insert(5, "k", 7);
    insert(5, "k", 7);
    check_contents();
    check_lookup(5, "k", 7);
    const test::material_key k(t, {5, std::string("k")});
    const auto result = index.search(7, t.material_key, k.tuple);
    ASSERT_EQ(result.index(), 3u);
    EXPECT_EQ(read(std::get<3>(result).get()).seq, 1);
}

struct version_case {
    tx_timestamp read_ts;
    std::size_t expected_index;  // of the search result
    std::int64_t expected_seq;   // for a found row
};

class index_versions_test : public index_fixture, public ::testing::WithParamInterface<version_case> {};

TEST_P(index_versions_test, LookupAtReadTimestamp) {
    insert(1, "x", 10);        // seq 0
    insert(1, "x", 20);        // seq 1
    insert(1, "x", 30, true);  // removal
    insert(1, "x", 40);        // seq 3
    const version_case c = GetParam();
    const test::material_key k(t, {1, std::string("x")});
    const auto result = index.search(c.read_ts, t.material_key, k.tuple);
    ASSERT_EQ(result.index(), c.expected_index);
    if (c.expected_index == 3) {
        EXPECT_EQ(read(std::get<3>(result).get()).seq, c.expected_seq);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, index_versions_test,
                         ::testing::Values(version_case{9, 0, 0},    // all versions newer: nothing
                                           version_case{10, 3, 0},   // the oldest
                                           version_case{25, 3, 1},   // between two versions: the older
                                           version_case{30, 2, 0},   // at the removal
                                           version_case{39, 2, 0},   // after the removal
                                           version_case{1000, 3, 3}));

}  // namespace
}  // namespace velmora::merge_tree::mem_table
