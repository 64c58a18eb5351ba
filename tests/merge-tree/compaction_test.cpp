// Level capacities, compaction of a state's levels and full compaction, on
// hand-made segments; and a seeded random run of flushes and compactions
// checked after every step against a model of every version written.
#include "merge-tree/compaction.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "tests/merge-tree/merge_test_util.h"

namespace {

using namespace merge_test;
using velmora::level_t;
using velmora::merge_tree::commit_function;
using velmora::merge_tree::compact_levels;
using velmora::merge_tree::full_compaction;
using velmora::merge_tree::get_max_size;
using velmora::merge_tree::level_capacity;
using velmora::merge_tree::merge_helper;
using velmora::merge_tree::tree_state;

TEST(level_capacity, grows_by_the_fanout_and_saturates) {
    constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
    const struct {
        level_t level;
        uint64_t fanout, capacity;
    } cases[] = {
        {0, 4, 1}, {1, 4, 4}, {2, 4, 16}, {3, 4, 64}, {0, 1, 1}, {40, 1, 1}, {63, 2, uint64_t{1} << 63},
        {64, 2, MAX}, {2, uint64_t{1} << 40, MAX}, {0xFFFFFFFF, 4, MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(level_capacity(c.level, c.fanout), c.capacity) << c.fanout << "^" << c.level;
    }
    // MERGE_TREE_FANOUT is 4 unless the environment says otherwise.
    EXPECT_EQ(get_max_size(0), 1u);
    EXPECT_EQ(get_max_size(2), level_capacity(2, velmora::config::get_config().get_merge_tree_fanout()));
}

class compaction : public ::testing::Test, public tree_dir {
protected:
    compaction() {
        commit = [this](std::optional<merge_helper> helper) {
            ++commits;
            if (helper) {
                helper->mark_segments_for_remove();
            }
        };
    }

    size_t num_segments(const tree_state& state) const {
        size_t n = 0;
        for (const auto& level : state.levels) {
            n += level.size();
        }
        return n;
    }

    commit_function commit;
    int commits = 0;
};

TEST_F(compaction, levels_within_capacity_are_left_alone) {
    tree_state state;
    compact_levels(state, 0, namer, material, commit);
    EXPECT_TRUE(state.levels.empty());

    state.levels.resize(2);
    state.levels[0].push_back(make({live("a", 1)}));
    state.levels[1] = {make({live("b", 1)}), make({live("c", 1)})};
    const auto before = state.levels;
    compact_levels(state, 0, namer, material, commit);
    EXPECT_EQ(state.levels, before);
    EXPECT_EQ(commits, 0);
}

TEST_F(compaction, an_overflowing_last_level_moves_down_without_a_merge) {
    tree_state state;
    state.levels.resize(1);
    state.levels[0] = {make({live("a", 1)}), make({live("a", 0)})};
    const auto segments = state.levels[0];
    const auto seqno = namer.get_stable_seqno();
    compact_levels(state, 100, namer, material, commit);
    ASSERT_EQ(state.levels.size(), 2u);
    EXPECT_TRUE(state.levels[0].empty());
    EXPECT_EQ(state.levels[1], segments);
    EXPECT_EQ(commits, 0) << "a swap changes only the state in memory";
    EXPECT_EQ(namer.get_stable_seqno(), seqno);
}

TEST_F(compaction, an_overflowing_level_merges_one_segment_down_and_commits) {
    tree_state state;
    state.levels.resize(2);
    state.levels[0] = {make({live("a", 20), live("b", 20)}), make({live("c", 20), live("d", 20)})};
    state.levels[1] = {make({live("a", 10), live("d", 10)})};
    std::srand(7);
    compact_levels(state, 0, namer, material, commit);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(state.levels[0].size(), 1u);
    EXPECT_EQ(rows_of(state.levels[0]).size() + rows_of(state.levels[1]).size(), 6u);
    expect_merge_order(state.levels[1], "level 1");
    EXPECT_EQ(num_entries(), num_segments(state)) << "the rewritten segments' directories are gone";
}

TEST_F(compaction, full_compaction_leaves_all_data_in_the_last_level) {
    tree_state empty;
    EXPECT_TRUE(full_compaction(empty, 0, namer, material, commit).empty());
    EXPECT_TRUE(empty.levels.empty());

    tree_state state;
    state.levels.resize(3);
    state.levels[0] = {make({live("k", 90, 3), removal("m", 40)})};
    state.levels[1] = {make({live("a", 50), live("k", 60, 2)}), make({live("m", 30), live("q", 30)})};
    state.levels[2] = {make({live("k", 10, 1), live("q", 5)}), make({live("r", 5)})};
    const tree_level last = full_compaction(state, 100, namer, material, commit);
    ASSERT_EQ(state.levels.size(), 3u);
    EXPECT_TRUE(state.levels[0].empty());
    EXPECT_TRUE(state.levels[1].empty());
    EXPECT_EQ(last, state.levels[2]);
    EXPECT_LE(last.size(), get_max_size(2));
    // Below the watermark: a key's newest version answers, the removal and what it hid go.
    EXPECT_EQ(rows_of(last), (std::vector<row>{live("a", 50), live("k", 90, 3), live("q", 30), live("r", 5)}));
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(num_entries(), num_segments(state));
}

TEST_F(compaction, full_compaction_swaps_into_empty_levels_and_moves_an_overflowing_last_level_down) {
    tree_state state;
    state.levels.resize(3);
    state.levels[0] = {make({removal("a", 1)})};
    for (int i = 0; i < 5; ++i) {
        state.levels[2].push_back(make({live(numbered("b", i), 1)}));
    }
    const auto seqno = namer.get_stable_seqno();
    const tree_level last = full_compaction(state, 100, namer, material, commit);
    // Level 0 falls to level 1 by a swap, then moves unchanged into level 2,
    // overlapping nothing there: the removal stays with every other version.
    EXPECT_TRUE(state.levels[0].empty());
    EXPECT_TRUE(state.levels[1].empty());
    EXPECT_EQ(last, state.levels.back());
    EXPECT_LE(last.size(), get_max_size(static_cast<level_t>(state.levels.size() - 1)));
    EXPECT_EQ(rows_of(last).front(), removal("a", 1));
    EXPECT_EQ(rows_of(last).size(), 6u);
    EXPECT_EQ(namer.get_stable_seqno(), seqno) << "no segment rewritten";

    tree_state overflowing;
    overflowing.levels.resize(2);
    for (int i = 0; i < 5; ++i) {
        overflowing.levels[1].push_back(make({live(numbered("c", i), 1)}));
    }
    const auto segments = overflowing.levels[1];
    const int commits_before = commits;
    EXPECT_EQ(full_compaction(overflowing, 100, namer, material, commit), segments);
    ASSERT_EQ(overflowing.levels.size(), 3u) << "five segments are more than level 1 holds";
    EXPECT_TRUE(overflowing.levels[1].empty());
    EXPECT_EQ(overflowing.levels[2], segments);
    EXPECT_EQ(commits, commits_before);
}

// The versions ever written, per key; what a read at a timestamp sees.
class model {
public:
    void add(const row& r) { versions[r.name].push_back(r); }

    // The value read at `ts`: nothing, or the newest version at or before it.
    static std::optional<row> visible(const std::vector<row>& newest_first, tx_timestamp ts) {
        for (const row& r : newest_first) {
            if (r.ts <= ts) {
                return r.removal ? std::nullopt : std::optional<row>(r);
            }
        }
        return std::nullopt;
    }

    std::optional<row> read(const std::string& key, tx_timestamp ts) const {
        const auto it = versions.find(key);
        if (it == versions.end()) {
            return std::nullopt;
        }
        std::vector<row> sorted = it->second;
        sort_rows(sorted);
        return visible(sorted, ts);
    }

    std::map<std::string, std::vector<row>> versions;
};

// Per key, its versions in each level, level 0 first.
using versions_by_level = std::map<std::string, std::vector<std::vector<row>>>;

versions_by_level group_by_key(const levels_type& levels) {
    versions_by_level grouped;
    for (size_t a = 0; a < levels.size(); ++a) {
        for (const row& r : rows_of(levels[a])) {
            auto& per_level = grouped[r.name];
            per_level.resize(levels.size());
            per_level[a].push_back(r);
        }
    }
    return grouped;
}

// A read through the levels, newest first: the first level holding a version
// at or before `ts` answers.
std::optional<row> read_levels(const versions_by_level& grouped, const std::string& key, tx_timestamp ts) {
    const auto it = grouped.find(key);
    if (it == grouped.end()) {
        return std::nullopt;
    }
    for (const auto& rows : it->second) {
        for (const row& r : rows) {
            if (r.ts <= ts) {
                return r.removal ? std::nullopt : std::optional<row>(r);
            }
        }
    }
    return std::nullopt;
}

TEST_F(compaction, random_flushes_and_compactions_keep_every_visible_version_and_the_level_invariants) {
    for (const unsigned seed : {1u, 2u}) {
        std::mt19937 random(seed);
        std::srand(seed);
        tree_state state;
        model written;
        tx_timestamp ts = 0;
        tx_timestamp rts = 0;
        const auto check = [&](const std::string& when) {
            for (size_t a = 0; a < state.levels.size(); ++a) {
                EXPECT_LE(state.levels[a].size(), get_max_size(static_cast<level_t>(a))) << when << " level " << a;
                expect_merge_order(state.levels[a], numbered((when + " level ").c_str(), static_cast<long long>(a)));
                for (const auto& seg : state.levels[a]) {
                    EXPECT_GT(seg->get_num_tuples(), 0u);
                }
            }
            const versions_by_level grouped = group_by_key(state.levels);
            EXPECT_EQ(num_entries(), num_segments(state)) << when;
            for (const auto& entry : written.versions) {
                const std::string& key = entry.first;
                for (tx_timestamp at = rts; at <= ts + 1; at += 3) {
                    EXPECT_EQ(read_levels(grouped, key, at), written.read(key, at))
                        << when << " key " << key << " at " << at << " low watermark " << rts;
                }
            }
        };
        for (int flush = 0; flush < 30; ++flush) {
            // A window of keys, as a run of neighbouring writes gives.
            const int first_key = static_cast<int>(random() % 40);
            std::vector<row> rows;
            for (int i = 0; i < 6; ++i) {
                const std::string key = numbered("k", 100 + first_key + static_cast<int>(random() % 12));
                ++ts;
                const row r = random() % 5 == 0 ? removal(key, ts) : live(key, ts, static_cast<int32_t>(ts));
                rows.push_back(r);
                written.add(r);
            }
            if (random() % 3 == 0) {
                rts = ts - static_cast<tx_timestamp>(random() % 10);
            }
            tree_level extra{make(rows)};
            if (state.levels.empty()) {
                state.levels.emplace_back();
            }
            if (state.levels[0].empty()) {
                state.levels[0] = std::move(extra);
                commit(std::nullopt);
            } else {
                merge_helper helper(state.levels, extra);
                helper.merge(namer, rts, material);
                commit(std::move(helper));
            }
            compact_levels(state, rts, namer, material, commit);
            check(numbered(numbered("seed ", seed).append(" flush ").c_str(), flush));
        }
        tree_level last = full_compaction(state, rts, namer, material, commit);
        for (size_t a = 0; a + 1 < state.levels.size(); ++a) {
            EXPECT_TRUE(state.levels[a].empty()) << "seed " << seed << " level " << a;
        }
        EXPECT_EQ(last, state.levels.back());
        check(numbered("seed ", seed).append(" after full compaction"));
        for (const auto& seg : last) {
            seg->set_remove_when_disposed();
        }
        state.levels.clear();
        last.clear();
        EXPECT_EQ(num_entries(), 0u);
    }
}

}  // namespace
