/*
 * Checks the three ways to build a tuple_schema from one shared four-column descriptor: all
 * columns, the key columns only, or the first n columns. The tests read back element count, type,
 * size and whether an empty value is allowed, which shows both which columns were chosen and in
 * what order.
 */
#include "storage/tuple_schema.h"

#include <gtest/gtest.h>

#include "tests/storage/tuple_test_util.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::NO_COLUMN;
using velmora::storage::key_only;
using velmora::storage::tuple_schema;

const velmora::schema::descriptor& schema_abcd() {
    // Key index 0 is on column 3 and index 1 on column 1, so key order and column order give
    // different results.
    static const velmora::schema::descriptor SCHEMA = velmora::test::make_schema(
        {corvane_type::STRING, corvane_type::INT32, corvane_type::DOUBLE, corvane_type::DECIMAL},
        {NO_COLUMN, 1, NO_COLUMN, 0});
    return SCHEMA;
}

TEST(tuple_schema, row_form_is_every_column_in_column_order) {
    const tuple_schema ts(schema_abcd());
    ASSERT_EQ(ts.num_elements(), 4U);
    EXPECT_EQ(ts.get_element_info(0).type, corvane_type::STRING);
    // STRING has no fixed length and reports 0, where INT32 reports 4.
    EXPECT_EQ(ts.get_element_info(0).size, 0U);
    EXPECT_TRUE(ts.get_element_info(0).empty_enabled);
    EXPECT_EQ(ts.get_element_info(1).type, corvane_type::INT32);
    EXPECT_EQ(ts.get_element_info(1).size, 4U);
    EXPECT_FALSE(ts.get_element_info(1).empty_enabled);
    EXPECT_EQ(ts.get_element_info(3).type, corvane_type::DECIMAL);
    EXPECT_FALSE(ts.get_element_info(3).empty_enabled);
}

TEST(tuple_schema, key_form_is_the_key_columns_in_key_order) {
    const tuple_schema ts(key_only, schema_abcd());
    ASSERT_EQ(ts.num_elements(), 2U);
    EXPECT_EQ(ts.get_element_info(0).type, corvane_type::DECIMAL);
    EXPECT_EQ(ts.get_element_info(1).type, corvane_type::INT32);
}

// The count follows column order and ignores keys. With four columns, 0 to 4 are accepted and 5
// throws.
TEST(tuple_schema, first_columns_form) {
    const tuple_schema two(schema_abcd(), 2);
    ASSERT_EQ(two.num_elements(), 2U);
    EXPECT_EQ(two.get_element_info(1).type, corvane_type::INT32);
    EXPECT_EQ(tuple_schema(schema_abcd(), 0).num_elements(), 0U);
    EXPECT_EQ(tuple_schema(schema_abcd(), 4).num_elements(), 4U);
    EXPECT_THROW(tuple_schema(schema_abcd(), 5), errors::error);
}

}  // namespace
