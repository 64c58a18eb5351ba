// A point lookup through the levels of a tree state: level 0 first, a
// removal ending the lookup, one key's versions continuing into the next
// segment of a level.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_picker.h"
#include "merge-tree/tree_state.h"
#include "tests/merge-tree/segment_test_util.h"
#include "tests/utils/temp_dir.h"

namespace {

using namespace segment_test;
using velmora::merge_tree::column_picker;
using velmora::merge_tree::levels_type;
using velmora::merge_tree::segment;
using velmora::merge_tree::tree_state;

row live(const std::string& name, tx_timestamp ts, int32_t v) { return {name, 0, ts, false, v, "s", 0}; }
row removal(const std::string& name, tx_timestamp ts) { return {name, 0, ts, true, std::nullopt, std::nullopt, 0}; }

class lookup : public ::testing::Test {
protected:
    std::shared_ptr<segment> make(std::vector<row> rows) {
        sort_rows(rows);
        const auto path = dir / std::to_string(++seqno);
        write_segment(path, schema, rows, 2);
        return std::make_shared<segment>(path, 2);
    }

    // The v value of the version found, or -1 when there is none.
    int32_t find(const tree_state& state, const std::string& name, tx_timestamp ts) {
        const material_key key(schema.get_material_schema(), name, 0);
        int32_t found = -1;
        const bool exists = state.if_exists(ts, key.get(), picker, [&](const velmora::tuple_view& values) {
            found = value_of<int32_t>(*values.at(0));
        });
        EXPECT_EQ(exists, found != -1);
        return found;
    }

    const velmora::test::temp_dir dir;
    const velmora::schema::descriptor schema = mixed_schema();
    const column_picker picker{schema, 0u};
    int seqno = 0;
};

TEST_F(lookup, levels_are_consulted_newest_first) {
    levels_type levels(2);
    levels[0].push_back(make({removal("b", 50), live("c", 60, 3), live("e", 10, 5)}));
    levels[1].push_back(make({live("a", 1, 11), live("b", 10, 12), live("c", 10, 13), live("d", 10, 14)}));
    const tree_state state(std::move(levels), {});

    struct probe {
        const char* name;
        tx_timestamp ts;
        int32_t expected;
    };
    const probe probes[] = {
        {"b", 100, -1},  // the removal in level 0 hides the live row of level 1
        {"b", 20, 12},   // before the removal: level 0 has only newer versions
        {"c", 100, 3},   // level 0's version wins
        {"c", 59, 13},
        {"c", 5, -1},    // every version newer
        {"a", 1, 11},    // only in level 1
        {"d", 10, 14},
        {"e", 10, 5},
        {"f", 100, -1},  // absent
        {"0", 100, -1},
    };
    for (const auto& p : probes) {
        EXPECT_EQ(find(state, p.name, p.ts), p.expected) << p.name << " at " << p.ts;
    }
    EXPECT_EQ(find(tree_state(), "a", 100), -1) << "a tree that never flushed";
}

TEST_F(lookup, versions_continue_into_the_next_segment) {
    levels_type levels(2);
    levels[0].push_back(make({live("a", 10, 1), live("k", 100, 2), live("k", 90, 3)}));
    levels[0].push_back(make({live("k", 50, 4), live("k", 40, 5), live("m", 10, 6)}));
    levels[0].push_back(make({live("n", 70, 7), live("p", 10, 8)}));
    levels[1].push_back(make({live("k", 5, 9)}));
    const tree_state state(std::move(levels), {});

    EXPECT_EQ(find(state, "k", 95), 3);
    EXPECT_EQ(find(state, "k", 60), 4) << "older than every version of the first segment";
    EXPECT_EQ(find(state, "k", 45), 5);
    EXPECT_EQ(find(state, "k", 20), 9) << "every version of level 0 newer";
    EXPECT_EQ(find(state, "k", 1), -1);
    EXPECT_EQ(find(state, "n", 60), -1);
    EXPECT_EQ(find(state, "m", 10), 6);
    EXPECT_EQ(find(state, "z", 100), -1);
}

}  // namespace
