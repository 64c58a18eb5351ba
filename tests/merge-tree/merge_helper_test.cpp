// One merge on hand-made segments: which versions survive, how the source
// range is chosen and which target segments it meets, the paths that move or
// split segments instead of merging them, and the failures.
#include "merge-tree/merge_helper.h"

#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/garbage_collection.h"
#include "tests/common/engine_values.h"
#include "tests/merge-tree/merge_test_util.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace {

using namespace merge_test;
using velmora::merge_tree::merge_helper;
using velmora::merge_tree::row_version;

class merging : public ::testing::Test, public tree_dir {
protected:
    // Rows named by `names`, in that order, their timestamps falling from
    // `first_ts` so that one key's versions across segments run newest first.
    std::vector<std::shared_ptr<segment>> make_run(const std::vector<std::vector<std::string>>& names,
                                                   tx_timestamp first_ts = 1000) {
        std::vector<std::shared_ptr<segment>> segments;
        tx_timestamp ts = first_ts;
        for (const auto& part : names) {
            std::vector<row> rows;
            for (const auto& name : part) {
                rows.push_back(live(name, ts--));
            }
            segments.push_back(make_as_given(rows));
        }
        return segments;
    }
};

std::vector<row_version> versions_of(const std::vector<row>& rows, const std::string& name) {
    std::vector<row_version> versions;
    for (const row& r : rows) {
        if (r.name == name) {
            versions.push_back({r.ts, r.removal});
        }
    }
    return versions;
}

std::string describe(const std::vector<row_version>& versions) {
    std::ostringstream text;
    text << "[";
    for (size_t i = 0; i < versions.size(); ++i) {
        text << (i == 0 ? "" : " ") << versions[i].ts << (versions[i].tombstone ? "R" : "");
    }
    text << "]";
    return text.str();
}

TEST_F(merging, versions_surviving_a_merge_by_low_watermark_and_last_level) {
    constexpr tx_timestamp MAX = std::numeric_limits<tx_timestamp>::max();
    const auto L = [](tx_timestamp ts) { return row_version{ts, false}; };
    const auto R = [](tx_timestamp ts) { return row_version{ts, true}; };
    const struct {
        std::vector<row_version> versions;  // of one key, newest first
        tx_timestamp low_watermark;
        std::vector<row_version> into_last_level;
        std::vector<row_version> into_upper_level;
    } cases[] = {
        {{L(150), L(90), L(80)}, 100, {L(150), L(90)}, {L(150), L(90)}},
        {{R(50), L(40), L(30)}, 100, {}, {R(50)}},
        {{R(150), L(90), L(80)}, 100, {R(150), L(90)}, {R(150), L(90)}},
        {{L(100), L(90), L(80)}, 100, {L(100)}, {L(100)}},
        {{L(101), L(99), L(98)}, 100, {L(101), L(99)}, {L(101), L(99)}},
        {{R(150), L(120), R(90), L(80)}, 100, {R(150), L(120)}, {R(150), L(120), R(90)}},
        {{R(30), L(20), L(10)}, 10, {R(30), L(20), L(10)}, {R(30), L(20), L(10)}},
        {{L(7), L(3), R(2)}, MAX, {L(7)}, {L(7), R(2)}},
    };
    for (const auto& c : cases) {
        for (const bool last_level : {true, false}) {
            // The newest half in the upper level, or every other version there.
            for (const bool alternate : {false, true}) {
                std::vector<row> upper{live("a", 5), live("y", 5)};
                std::vector<row> lower{live("b", 5), live("z", 5)};
                for (size_t i = 0; i < c.versions.size(); ++i) {
                    const row r = c.versions[i].tombstone ? removal("k", c.versions[i].ts)
                                                          : live("k", c.versions[i].ts);
                    const bool up = alternate ? i % 2 == 0 : i < (c.versions.size() + 1) / 2;
                    (up ? upper : lower).push_back(r);
                }
                levels_type levels(last_level ? 2 : 3);
                levels[0].push_back(make(upper));
                levels[1].push_back(make(lower));
                merge_helper helper(levels, 0, 0);
                ASSERT_EQ(helper.drops_tombstones(), last_level);
                helper.merge(namer, c.low_watermark, material);

                std::ostringstream text;
                text << describe(c.versions) << " below " << c.low_watermark
                     << (last_level ? " into the last level" : " into an upper level")
                     << (alternate ? ", alternating" : ", newest up");
                const std::string what = text.str();
                EXPECT_TRUE(levels[0].empty()) << what;
                const std::vector<row> rows = rows_of(levels[1]);
                EXPECT_EQ(versions_of(rows, "k"), last_level ? c.into_last_level : c.into_upper_level) << what;
                for (const char* sentinel : {"a", "b", "y", "z"}) {
                    EXPECT_EQ(versions_of(rows, sentinel).size(), 1u) << what << " " << sentinel;
                }
                expect_merge_order(levels[1], what);
            }
        }
    }
}

TEST_F(merging, source_range_never_ends_inside_a_key_s_versions) {
    const struct {
        const char* what;
        std::vector<std::vector<std::string>> level;
        size_t desired;
        size_t segment, position, count;  // the range chosen
    } cases[] = {
        {"a lone segment", {{"a", "b"}}, 0, 0, 0, 2},
        {"the next segment starts with another key", {{"a", "b"}, {"c", "d"}, {"e"}}, 1, 1, 0, 2},
        {"the key runs into the next segment: its versions there join", {{"a", "k"}, {"k", "m", "n"}}, 0, 0, 1, 2},
        {"the next segment holds only the key: it moves alone", {{"a", "k"}, {"k", "k"}}, 0, 1, 0, 2},
        {"the key's versions outnumber the segment: both segments' share", {{"a", "k"}, {"k", "k", "k", "m"}}, 0, 0,
         0, 5},
        {"a long run after: stop before the key", {{"a", "b"}, {"c", "k"}, {"k", "k"}, {"k", "k"}, {"k", "m"}}, 1, 0,
         1, 2},
        {"a long run after, a short segment before", {{"a"}, {"b", "c", "k"}, {"k"}, {"k"}, {"k", "z"}}, 1, 0, 0, 3},
        {"inside the run, longer after it", {{"a"}, {"b", "k"}, {"k"}, {"k"}, {"k"}, {"k", "z"}}, 2, 0, 0, 2},
        {"inside the run reaching the level's start: the oldest versions go", {{"a", "k"}, {"k"}, {"k"}, {"k", "m"}},
         2, 2, 0, 2},
        {"a run as long before as after", {{"a"}, {"b", "k"}, {"k"}, {"k", "m"}}, 2, 2, 0, 2},
        {"one segment each way", {{"a"}, {"b", "k"}, {"k", "m"}}, 1, 1, 1, 2},
    };
    for (const auto& c : cases) {
        levels_type levels(2);
        for (auto& seg : make_run(c.level)) {
            levels[0].push_back(seg);
        }
        const merge_helper helper(levels, 0, c.desired);
        EXPECT_EQ(helper.get_source_segment(), c.segment) << c.what;
        EXPECT_EQ(helper.get_source_position(), c.position) << c.what;
        EXPECT_EQ(helper.get_source_num_tuples(), c.count) << c.what;
    }
}

TEST_F(merging, target_segments_meeting_the_range) {
    const struct {
        const char* what;
        std::vector<std::vector<std::string>> target;
        size_t begin, end;
    } cases[] = {
        {"an empty level", {}, 0, 0},
        {"every target before", {{"a"}, {"b"}}, 2, 2},
        {"every target after", {{"g"}, {"h"}}, 0, 0},
        {"in the middle", {{"a"}, {"b", "d"}, {"e"}, {"g"}}, 1, 3},
        {"a target ending with the first key", {{"a", "c"}, {"g"}}, 0, 1},
        {"a target starting with the last key", {{"a"}, {"f", "g"}}, 1, 2},
        {"one target around the range", {{"a", "z"}}, 0, 1},
        {"the range in a gap", {{"a", "b"}, {"g", "h"}}, 1, 1},
        {"one target inside", {{"a"}, {"d"}, {"g"}}, 1, 2},
    };
    for (const auto& c : cases) {
        levels_type levels(1);
        for (auto& seg : make_run(c.target, 100)) {
            levels[0].push_back(seg);
        }
        tree_level extra{make({live("c", 500), live("f", 500)})};
        const merge_helper helper(levels, extra);
        EXPECT_EQ(helper.intersection_begin(), c.begin) << c.what;
        EXPECT_EQ(helper.intersection_end_index(), c.end) << c.what;
        EXPECT_EQ(helper.get_source_num_tuples(), 2u);
    }

    // A range that runs into the next segment reaches that segment's last key.
    levels_type levels(2);
    levels[0] = make_run({{"a", "k"}, {"k", "m", "n"}});
    levels[1] = make_run({{"b"}, {"l"}, {"o"}, {"z"}}, 100);
    const merge_helper helper(levels, 0, 0);
    EXPECT_EQ(helper.intersection_begin(), 0u);
    EXPECT_EQ(helper.intersection_end_index(), 2u);
}

TEST_F(merging, a_segment_overlapping_nothing_moves_down_unchanged) {
    levels_type levels(2);
    const auto moving = make({live("c", 10), removal("d", 10), live("d", 5)});
    levels[0].push_back(moving);
    levels[1] = {make({live("a", 1)}), make({live("z", 1)})};
    const tree_level before = levels[1];
    const size_t entries = num_entries();
    const auto seqno = namer.get_stable_seqno();

    merge_helper helper(levels, 0, 0);
    helper.merge(namer, 100, material);
    EXPECT_TRUE(levels[0].empty());
    EXPECT_EQ(levels[1], (tree_level{before[0], moving, before[1]}));
    EXPECT_TRUE(helper.get_disposed().empty());
    EXPECT_EQ(namer.get_stable_seqno(), seqno) << "no new directory";
    EXPECT_EQ(num_entries(), entries);
    EXPECT_EQ(read_segment(*moving).size(), 3u) << "every version kept, below the watermark too";
}

TEST_F(merging, a_flush_into_an_empty_level_0_keeps_every_version) {
    levels_type levels(1);
    const std::vector<row> rows{removal("k", 10), live("k", 5), live("k", 3), live("m", 1)};
    tree_level extra{make(rows)};
    const auto flushed = extra[0];
    merge_helper helper(levels, extra);
    EXPECT_TRUE(helper.drops_tombstones()) << "level 0 is the last level";
    helper.merge(namer, 100, material);
    EXPECT_TRUE(extra.empty());
    ASSERT_EQ(levels[0], tree_level{flushed});
    EXPECT_EQ(read_segment(*flushed), as_stored(rows));
    EXPECT_TRUE(helper.get_disposed().empty());
}

TEST_F(merging, a_flush_merges_into_level_0) {
    levels_type levels(2);
    levels[0].push_back(make({live("k", 10, 1), live("m", 10, 2)}));
    levels[1].push_back(make({live("a", 1)}));
    tree_level extra{make({live("k", 20, 3), removal("m", 5)})};
    merge_helper helper(levels, extra);
    EXPECT_FALSE(helper.drops_tombstones());
    helper.merge(namer, 0, material);
    ASSERT_EQ(levels[0].size(), 2u);
    EXPECT_EQ(rows_of(levels[0]), as_stored(std::vector<row>{live("k", 20, 3), live("k", 10, 1), live("m", 10, 2),
                                                             removal("m", 5)}));
    EXPECT_EQ(helper.get_disposed().size(), 2u);
}

// Keys k00..k38: the even ones below, every fourth odd one above.
TEST_F(merging, one_segment_into_two_overlapping_ones_gives_three_of_equal_size) {
    std::vector<row> upper, lower_a, lower_b, all;
    for (int i = 0; i < 40; ++i) {
        const row r = live(numbered(i < 10 ? "k0" : "k", i), 50 + i);
        if (i % 2 == 0) {
            (i < 20 ? lower_a : lower_b).push_back(r);
            all.push_back(r);
        } else if (i % 4 == 1) {
            upper.push_back(r);
            all.push_back(r);
        }
    }
    levels_type levels(2);
    levels[0].push_back(make(upper));
    levels[1] = {make(lower_a), make(lower_b)};
    tree_level retired{levels[0][0], levels[1][0], levels[1][1]};
    const auto seqno = namer.get_stable_seqno();
    {
        merge_helper helper(levels, 0, 0);
        EXPECT_EQ(helper.intersection_end_index() - helper.intersection_begin(), 2u);
        helper.merge(namer, 10, material);
        EXPECT_EQ(helper.get_disposed(), retired);
        helper.mark_segments_for_remove();
    }
    EXPECT_TRUE(levels[0].empty());
    ASSERT_EQ(levels[1].size(), 3u);
    for (const auto& seg : levels[1]) {
        EXPECT_EQ(seg->get_num_tuples(), 10u);
    }
    sort_rows(all);
    EXPECT_EQ(rows_of(levels[1]), all);
    EXPECT_EQ(namer.get_stable_seqno(), seqno + 3);

    // The retired directories go with their last holders, the new ones stay.
    std::vector<std::filesystem::path> old_dirs;
    for (const auto& seg : retired) {
        old_dirs.push_back(seg->get_segment_directory());
    }
    retired.clear();
    for (const auto& path : old_dirs) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
    for (const auto& seg : levels[1]) {
        EXPECT_TRUE(std::filesystem::exists(seg->get_segment_directory()));
    }
}

TEST_F(merging, a_target_touching_the_range_with_its_last_key_takes_part) {
    levels_type levels(2);
    levels[0].push_back(make({live("c", 20, 1), live("d", 20, 2)}));
    levels[1] = {make({live("a", 5), live("c", 10, 3)}), make({live("m", 5)})};
    const auto untouched = levels[1][1];
    merge_helper helper(levels, 0, 0);
    EXPECT_EQ(helper.intersection_begin(), 0u);
    EXPECT_EQ(helper.intersection_end_index(), 1u);
    helper.merge(namer, 0, material);
    ASSERT_EQ(levels[1].size(), 3u);
    EXPECT_EQ(levels[1][2], untouched);
    EXPECT_EQ(rows_of(levels[1]), (std::vector<row>{live("a", 5), live("c", 20, 1), live("c", 10, 3),
                                                    live("d", 20, 2), live("m", 5)}));
}

TEST_F(merging, equal_keys_go_newest_first_and_the_upper_level_first_on_equal_timestamps) {
    levels_type levels(2);
    levels[0].push_back(make({live("k", 50, 1)}));
    // An older level may hold a newer version when timestamps did not rise with the writes.
    levels[1].push_back(make({live("k", 60, 3), live("k", 50, 2)}));
    merge_helper helper(levels, 0, 0);
    helper.merge(namer, 0, material);
    EXPECT_EQ(rows_of(levels[1]), (std::vector<row>{live("k", 60, 3), live("k", 50, 1), live("k", 50, 2)}));
}

TEST_F(merging, rows_that_all_drop_leave_no_empty_segment) {
    levels_type levels(2);
    levels[0].push_back(make({removal("k", 50)}));
    levels[1].push_back(make({live("k", 40), live("k", 30)}));
    const auto seqno = namer.get_stable_seqno();
    const size_t entries = num_entries();
    merge_helper helper(levels, 0, 0);
    helper.merge(namer, 100, material);
    EXPECT_TRUE(levels[0].empty());
    EXPECT_TRUE(levels[1].empty());
    EXPECT_EQ(namer.get_stable_seqno(), seqno);
    EXPECT_EQ(num_entries(), entries);
    EXPECT_EQ(helper.get_disposed().size(), 2u);
}

// Thirty-three rows into outputs of eleven: the last eleven are a removed
// key's versions, which would have made a third output without rows.
TEST_F(merging, an_output_whose_rows_all_drop_is_not_written) {
    std::vector<row> upper{live("a", 50), removal("d", 95)};
    std::vector<row> lower_a, lower_b;
    for (int i = 0; i < 10; ++i) {
        lower_a.push_back(live(numbered("b", i), 50));
        lower_b.push_back(live("d", 90 - i));
    }
    for (int i = 0; i < 11; ++i) {
        upper.push_back(live(numbered(i < 10 ? "c0" : "c", i), 50));
    }
    levels_type levels(2);
    levels[0].push_back(make(upper));
    levels[1] = {make(lower_a), make(lower_b)};
    const auto seqno = namer.get_stable_seqno();
    merge_helper helper(levels, 0, 0);
    helper.merge(namer, 100, material);
    ASSERT_EQ(levels[1].size(), 2u);
    EXPECT_EQ(levels[1][0]->get_num_tuples(), 11u);
    EXPECT_EQ(levels[1][1]->get_num_tuples(), 11u);
    EXPECT_EQ(namer.get_stable_seqno(), seqno + 2);
    EXPECT_TRUE(versions_of(rows_of(levels[1]), "d").empty());
}

// The range of the first segment's "k" into the next segment: the rows
// around it stay up as one remainder segment.
TEST_F(merging, a_range_over_two_segments_splits_them) {
    const std::vector<row> first{live("a", 9), live("b", 9), live("k", 30)};
    const std::vector<row> second{removal("k", 20), live("k", 10), live("m", 9), live("n", 9)};
    for (const bool overlapping : {false, true}) {
        levels_type levels(2);
        levels[0] = {make(first), make(second)};
        levels[1].push_back(make({live(overlapping ? "c" : "z", 9)}));
        const tree_level source = levels[0];
        const auto seqno = namer.get_stable_seqno();
        merge_helper helper(levels, 0, 0);
        EXPECT_EQ(helper.get_source_position(), 2u);
        EXPECT_EQ(helper.get_source_num_tuples(), 3u);
        helper.merge(namer, 100, material);
        const std::string what = overlapping ? "merged" : "moved";

        ASSERT_EQ(levels[0].size(), 1u) << what;
        EXPECT_EQ(levels[0][0]->get_seqno(), seqno + 1) << what << ": the remainder is numbered first";
        EXPECT_EQ(read_segment(*levels[0][0]),
                  (std::vector<row>{live("a", 9), live("b", 9), live("m", 9), live("n", 9)}));
        const std::vector<row> moved = as_stored(std::vector<row>{live("k", 30), removal("k", 20), live("k", 10)});
        if (overlapping) {
            // Merged into the last level: the removal below the watermark goes with what it hides.
            EXPECT_EQ(rows_of(levels[1]), (std::vector<row>{live("c", 9), live("k", 30)}));
            EXPECT_EQ(helper.get_disposed().size(), 3u);
        } else {
            // Copied as they are: every version stays.
            ASSERT_EQ(levels[1].size(), 2u);
            EXPECT_EQ(read_segment(*levels[1][0]), moved);
            EXPECT_EQ(levels[1][0]->get_seqno(), seqno + 2);
            EXPECT_EQ(helper.get_disposed(), source);
            EXPECT_EQ(namer.get_stable_seqno(), seqno + 2);
        }
        expect_merge_order(levels[0], what);
        expect_merge_order(levels[1], what);
    }
}

TEST_F(merging, segments_of_another_schema_are_refused) {
    // Another non-key column name: found when the merge meets the segment.
    auto columns = mixed_schema().get_columns();
    columns[2].name = "t";
    const velmora::schema::descriptor other(columns, mixed_schema().get_column_to_pkey());
    levels_type levels(2);
    levels[0].push_back(make({live("k", 20)}));
    const auto path = namer.make_new_path();
    {
        const velmora::material_tuple_schema other_material = other.get_material_schema();
        velmora::merge_tree::segment_creator creator(path, other, other_material);
        const material_row r(other_material, live("k", 10));
        creator.add_row(10, r.get(), false);
        creator.close();
    }
    levels[1].push_back(std::make_shared<segment>(path));
    const levels_type before = levels;
    merge_helper helper(levels, 0, 0);
    EXPECT_THROW(
        try { helper.merge(namer, 0, material); } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), "schema mismatch");
            throw;
        },
        errors::error);
    EXPECT_EQ(levels, before);

    // Other key types: refused before any key is compared.
    const velmora::schema::descriptor int_key({velmora::schema::column_descriptor("k", corvane::corvane_type::INT64,
                                                                                   false)},
                                              {0});
    const velmora::material_tuple_schema int_material = int_key.get_material_schema();
    const auto int_path = namer.make_new_path();
    {
        velmora::merge_tree::segment_creator creator(int_path, int_key, int_material);
        const velmora::test::bytes value = velmora::test::enc<int64_t>(7);
        std::vector<std::byte> memory(64);
        creator.add_row(1, velmora::test::lay_out(int_material, {view(value)}, memory.data()), false);
        creator.close();
    }
    tree_level extra{std::make_shared<segment>(int_path)};
    EXPECT_THROW(
        try { const merge_helper refused(levels, extra); } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), "schema mismatch");
            throw;
        },
        errors::error);
}

TEST_F(merging, rows_out_of_merge_order_are_an_error) {
    for (const auto& rows : {std::vector<row>{live("c", 10), live("b", 10), live("d", 10)},
                             std::vector<row>{live("c", 10), live("c", 20)}}) {
        levels_type levels(2);
        levels[0].push_back(make_as_given(rows));
        levels[1].push_back(make({live("c", 5)}));
        merge_helper helper(levels, 0, 0);
        try {
            helper.merge(namer, 0, material);
            ADD_FAILURE() << "merged " << rows.size() << " rows out of order";
        } catch (const errors::error& e) {
            std::string expected = "Segment rows out of order: ";
            expected.append(levels[0][0]->get_segment_directory().string());
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
        EXPECT_EQ(levels[0].size(), 1u);
    }
}

TEST_F(merging, a_failed_close_of_an_output_propagates_and_leaves_the_levels) {
    namespace fp = velmora::utils::failpoint;
    const auto setup = [this](levels_type& levels) {
        levels.assign(2, {});
        levels[0].push_back(make({live("c", 20), live("e", 20)}));
        levels[1].push_back(make({live("d", 10)}));
    };
    // The passes of one merge; its last directory sync is the output's close.
    levels_type levels;
    setup(levels);
    unsigned passes = 0;
    {
        const fp::scoped_arming counting("directory.sync", fp::action::count);
        merge_helper(levels, 0, 0).merge(namer, 0, material);
        passes = fp::passes("directory.sync");
    }
    ASSERT_GT(passes, 0u);
    setup(levels);
    const levels_type before = levels;
    {
        const fp::scoped_arming failing("directory.sync", fp::action::fail, passes);
        merge_helper helper(levels, 0, 0);
        EXPECT_THROW(helper.merge(namer, 0, material), errors::system_error);
    }
    EXPECT_EQ(levels, before);
}

TEST_F(merging, keys_equal_in_the_engine_order_are_one_key) {
    using type = corvane::corvane_type;
    using velmora::test::bytes;
    struct version {
        bytes key;
        tx_timestamp ts;
    };
    const struct {
        const char* what;
        type key_type;
        std::vector<version> upper, lower;
    } cases[] = {
        {"-0.0 and +0.0", type::DOUBLE, {{velmora::test::enc(-0.0), 40}}, {{velmora::test::enc(0.0), 50},
                                                                           {velmora::test::enc(0.0), 30}}},
        {"1.5 and 1.50", type::DECIMAL, {{velmora::test::enc_decimal("15", 1), 40}},
         {{velmora::test::enc_decimal("150", 2), 50}, {velmora::test::enc_decimal("150", 2), 30}}},
    };
    for (const auto& c : cases) {
        const velmora::schema::descriptor schema({velmora::schema::column_descriptor("k", c.key_type, false),
                                                  velmora::schema::column_descriptor("v", type::INT64, false)},
                                                 {0, velmora::NO_COLUMN});
        const velmora::material_tuple_schema key_material = schema.get_material_schema();
        const auto write = [&](const std::vector<version>& versions) {
            const auto path = namer.make_new_path();
            velmora::merge_tree::segment_creator creator(path, schema, key_material);
            for (const auto& v : versions) {
                const bytes value = velmora::test::enc<int64_t>(v.ts);
                std::vector<std::byte> memory(128);
                creator.add_row(v.ts, velmora::test::lay_out(key_material, {view(v.key), view(value)}, memory.data()),
                                false);
            }
            creator.close();
            return std::make_shared<segment>(path);
        };
        levels_type levels(2);
        levels[0].push_back(write(c.upper));
        levels[1].push_back(write(c.lower));
        merge_helper helper(levels, 0, 0);
        EXPECT_EQ(helper.intersection_end_index(), 1u) << c.what;
        // The newest version of the one key answers every read at or after 100.
        helper.merge(namer, 100, key_material);
        ASSERT_EQ(levels[1].size(), 1u) << c.what;
        velmora::merge_tree::column_reader_pack pack;
        pack.prepare(*levels[1][0], 3);
        ASSERT_EQ(levels[1][0]->get_num_tuples(), 1u) << c.what;
        EXPECT_EQ(value_of<int64_t>(pack.get_reader(2).value_bytes(0)), 50) << c.what;
    }
}

}  // namespace
