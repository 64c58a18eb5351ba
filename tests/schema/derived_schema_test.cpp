/*
 * Checks the two schemas that are derived from a source schema and a set of selected columns: an
 * output schema without a key, and a group set schema in which the selected columns form the key.
 * four_columns() is the common source, with a key and a version of its own so that a leftover of
 * either would show.
 */
#include "schema/derived_schema.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using corvane::corvane_type;
using velmora::compression_method;
using velmora::NO_COLUMN;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using velmora::utils::bitset;

// The key is (d, a), the reverse of column order, and the version is 5. Column c has attributes
// away from their defaults, so a lost one can be noticed.
descriptor four_columns() {
    column_descriptor c("c", corvane_type::DECIMAL, true);
    c.precision = 12;
    c.scale = 3;
    c.compression = compression_method::lz4;
    return descriptor(
        {column_descriptor("a", corvane_type::INT32, false), column_descriptor("b", corvane_type::STRING, true), c,
         column_descriptor("d", corvane_type::UUID, false)},
        {1, NO_COLUMN, NO_COLUMN, 0}, 5);
}

TEST(derived_schema, output_schema_copies_the_selected_columns_without_key) {
    // Bits 0 and 2 select a and c. Column a belongs to the source key, yet must not be a key
    // column in the result.
    const descriptor out = make_output_schema(four_columns(), bitset{true, false, true, false});
    EXPECT_EQ(out.version(), 0u);
    ASSERT_EQ(out.num_columns(), 2u);
    EXPECT_EQ(out.num_pkey_columns(), 0u);
    EXPECT_EQ(out.get_column_name(0), "a");
    EXPECT_EQ(out.get_column_name(1), "c");
    EXPECT_FALSE(out.is_pkey_column(0));
    // Every attribute is copied, not only the compared ones.
    EXPECT_EQ(out.get_column_info(1).precision, 12);
    EXPECT_EQ(out.get_column_info(1).scale, 3);
    EXPECT_EQ(out.get_column_info(1).compression, compression_method::lz4);
}

TEST(derived_schema, group_set_schema_keys_every_column_in_column_order) {
    const descriptor group = make_group_set_schema(four_columns(), bitset{true, false, true, false});
    EXPECT_EQ(group.version(), 0u);
    ASSERT_EQ(group.num_columns(), 2u);
    // Column a had key position 1 in the source and gets 0 here: positions follow the selected
    // columns, not the old key.
    EXPECT_EQ(group.get_column_to_pkey(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(group.get_pkey_positions(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(group.get_column_name(1), "c");
}

TEST(derived_schema, bits_past_the_columns_are_ignored_and_no_bits_give_an_empty_schema) {
    // Of the three bits set, only 3 names a column, d; 4 is the first past the end and 129 is far
    // beyond it.
    bitset wide(130);
    wide.set(3);
    wide.set(4);
    wide.set(129);
    const descriptor out = make_output_schema(four_columns(), wide);
    ASSERT_EQ(out.num_columns(), 1u);
    EXPECT_EQ(out.get_column_name(0), "d");
    EXPECT_EQ(make_group_set_schema(four_columns(), wide).num_pkey_columns(), 1u);

    // Equality includes the version, so this also shows that the source's version 5 is not carried
    // over. The last set below has no bits at all and is shorter than the column list.
    EXPECT_EQ(make_output_schema(four_columns(), bitset(4)), descriptor());
    EXPECT_EQ(make_group_set_schema(four_columns(), bitset(4)), descriptor());
    EXPECT_EQ(make_output_schema(four_columns(), bitset()), descriptor());
}

}  // namespace
