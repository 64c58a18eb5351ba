#include "merge-tree/column_reader_pack.h"

#include <utility>

#include <gtest/gtest.h>

namespace {

using velmora::merge_tree::column_reader_pack;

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

}  // namespace
