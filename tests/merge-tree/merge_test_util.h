// Helpers of the merge tests: a tree directory with its namer and segments of
// the mixed schema made there from rows; a level's rows read back; the check
// that a level is in merge order (each key's versions newest first, segments
// in key order, overlapping only where one key's versions run on).
#pragma once

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/primary_index.h"
#include "merge-tree/segment.h"
#include "merge-tree/seqno.h"
#include "merge-tree/tree_state.h"
#include "tests/merge-tree/segment_test_util.h"
#include "tests/utils/temp_dir.h"

namespace merge_test {

using namespace segment_test;
using velmora::merge_tree::levels_type;
using velmora::merge_tree::segment;
using velmora::merge_tree::seqno_helper;
using velmora::merge_tree::tree_level;

inline row live(const std::string& name, tx_timestamp ts, int32_t v = 0) { return {name, 0, ts, false, v, "s", 0}; }
inline row removal(const std::string& name, tx_timestamp ts) {
    return {name, 0, ts, true, std::nullopt, std::nullopt, 0};
}

class tree_dir {
public:
    // A segment of the rows, put in segment order first.
    std::shared_ptr<segment> make(std::vector<row> rows) {
        sort_rows(rows);
        return make_as_given(rows);
    }
    std::shared_ptr<segment> make_as_given(const std::vector<row>& rows) {
        const auto path = namer.make_new_path();
        write_segment(path, schema, rows, velmora::merge_tree::get_segment_key_index_granularity());
        return std::make_shared<segment>(path);
    }

    size_t num_entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                 std::filesystem::directory_iterator()));
    }

    const velmora::test::temp_dir dir;
    seqno_helper namer{dir.path(), 1};
    const velmora::schema::descriptor schema = mixed_schema();
    const velmora::material_tuple_schema material = schema.get_material_schema();
};

inline std::vector<row> rows_of(const tree_level& level) {
    std::vector<row> rows;
    for (const auto& seg : level) {
        const std::vector<row> part = read_segment(*seg);
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

inline void expect_merge_order(const tree_level& level, const std::string& what) {
    const std::vector<row> rows = rows_of(level);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_FALSE(rows[i].sorts_before(rows[i - 1])) << what << ": " << rows[i - 1] << " before " << rows[i];
    }
}

}  // namespace merge_test
