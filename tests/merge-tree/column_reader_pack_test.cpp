#include "merge-tree/column_reader_pack.h"

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "merge-tree/column_picker.h"
#include "merge-tree/segment.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "tests/merge-tree/segment_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

using namespace segment_test;
using velmora::merge_tree::column_picker;
using velmora::merge_tree::column_reader_pack;
using velmora::merge_tree::segment;

// Only an empty pack can be made without a segment: it has no tombstone
// reader, so no row is a tombstone, and it reads rows of no slots.
TEST(column_reader_pack, empty_pack) {
    column_reader_pack pack;
    EXPECT_FALSE(pack.is_tombstone(0));
    EXPECT_FALSE(pack.is_tombstone(~uint32_t{0}));

    velmora::tuple_view row(3);
    pack.read_tuple(7, {}, row);
    EXPECT_TRUE(row.empty());

    column_reader_pack moved(std::move(pack));
    EXPECT_FALSE(moved.is_tombstone(0));
    moved.clear();
    EXPECT_FALSE(moved.is_tombstone(0));
}

// Rows of the mixed schema; rows 1 and 4 are removals.
std::vector<row> pack_rows() {
    std::vector<row> rows{{"a", 1, 10, false, 1, "one", 0.5},     {"a", 1, 5, true, {}, {}, 0},
                          {"b", 2, 10, false, {}, "two", 1.5},    {"c", 3, 10, false, 3, {}, 2.5},
                          {"d", 4, 10, true, {}, {}, 0},          {"e", 5, 10, false, 5, "five", 3.5}};
    sort_rows(rows);
    return rows;
}

class pack_over_segment : public ::testing::Test {
protected:
    pack_over_segment() {
        write_segment(dir / "1", mixed_schema(), pack_rows(), 4);
        write_segment(dir / "2", mixed_schema(), {{"a", 1, 10, false, 1, "one", 0.5}}, 4);
    }

    const velmora::test::temp_dir dir;
};

TEST_F(pack_over_segment, prepare_reads_every_column_and_the_tombstones) {
    const segment seg(dir / "1", 4);
    column_reader_pack pack;
    pack.prepare(seg, seg.get_schema().num_columns() + 1);
    EXPECT_EQ(pack.num_readers(), 6u);
    ASSERT_NE(pack.get_tombstone_reader(), nullptr);
    const std::vector<row> rows = pack_rows();
    for (uint32_t p = 0; p < rows.size(); ++p) {
        EXPECT_EQ(pack.is_tombstone(p), rows[p].removal) << "row " << p;
        EXPECT_EQ(row_of(pack, p), as_stored(rows[p])) << "row " << p;
    }

    // A segment without removals has no tombstone reader, and none is left over.
    const segment live(dir / "2", 4);
    EXPECT_FALSE(pack.prepare_tombstone(live));
    EXPECT_EQ(pack.get_tombstone_reader(), nullptr);
    EXPECT_FALSE(pack.is_tombstone(0));
}

TEST_F(pack_over_segment, picker_slots_are_added_without_reloading) {
    const segment seg(dir / "1", 4);
    const velmora::schema::descriptor schema = mixed_schema();
    // Requested: d, name, v; slots TX_TS, name, id, then d and v.
    column_picker picker(schema, velmora::utils::bitset());
    picker.arrange_columns(schema, {4, 1, 0});
    ASSERT_EQ(picker.get_output_index(), (std::vector<uint32_t>{3, 1, 4}));

    column_reader_pack pack;
    pack.prepare_readers(seg, picker, picker.num_match_columns());
    ASSERT_EQ(pack.num_readers(), 3u);
    const std::byte* tx_ts_data = pack.get_reader(0).data();
    pack.prepare_readers(seg, picker, picker.num_columns());
    ASSERT_EQ(pack.num_readers(), 5u);
    EXPECT_EQ(pack.get_reader(0).data(), tx_ts_data);

    velmora::tuple_view values;
    pack.read_tuple(3, picker.get_output_index(), values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(value_of<double>(*values[0]), 2.5);
    EXPECT_EQ(text_of(*values[1]), "c");
    EXPECT_EQ(value_of<int32_t>(*values[2]), 3);
    pack.read_tuple(2, picker.get_output_index(), values);
    EXPECT_FALSE(values[2]) << "v of row 2 is null";

    column_reader_pack keys;
    keys.prepare_readers(seg, schema.get_pkey_positions());
    ASSERT_EQ(keys.num_readers(), 2u);
    EXPECT_EQ(text_of(keys.get_reader(0).value_bytes(5)), "e");
    EXPECT_EQ(value_of<int64_t>(keys.get_reader(1).value_bytes(5)), 5);
}

// A column that fails to load never joins the pack.
TEST_F(pack_over_segment, failed_load_leaves_no_half_filled_pack) {
    const segment seg(dir / "1", 4);
    const auto path = dir / "1" / "s.bin";
    auto bytes = column_file_test::read_bytes(path);
    bytes[0] = ~bytes[0];
    column_file_test::write_bytes(path, bytes);

    column_reader_pack pack;
    pack.prepare(seg, 2);
    EXPECT_THROW(pack.prepare(seg, 6), errors::error);
    EXPECT_EQ(pack.num_readers(), 2u) << "prepare replaces the readers only when all loaded";

    const column_picker picker(mixed_schema());
    column_reader_pack picked;
    picked.prepare_readers(seg, picker, picker.num_match_columns());
    EXPECT_THROW(picked.prepare_readers(seg, picker, picker.num_columns()), errors::error);
    // Slots: TX_TS, name, id, v, then s, which failed.
    ASSERT_EQ(picked.num_readers(), 4u);
    for (uint32_t slot = 0; slot < picked.num_readers(); ++slot) {
        EXPECT_NE(picked.get_reader(slot).data(), nullptr) << "slot " << slot;
    }
}

}  // namespace
