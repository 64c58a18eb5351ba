/*
 * Checks the schema descriptor: column attributes, the key, and the tables that map columns to
 * their places in a memtab element and back. Most tests start from columns a, b, c, d with the key
 * list {NO_COLUMN, 1, NO_COLUMN, 0}, which has one entry per column giving its place in the key,
 * so the key is (d, b). Building, adding and dropping columns must keep these tables in step, and
 * a refused change must leave the schema as it was.
 */
#include "schema/descriptor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::NO_COLUMN;
using velmora::compression_method;
using velmora::schema::column_descriptor;
using velmora::schema::column_info;
using velmora::schema::descriptor;

// The callers change their own copy, so one test's edits do not reach another.
std::vector<column_descriptor> columns_abcd() {
    return {column_descriptor("a", corvane_type::INT32, true), column_descriptor("b", corvane_type::STRING, false),
            column_descriptor("c", corvane_type::DOUBLE, true), column_descriptor("d", corvane_type::INT64, false)};
}

// Throws `expected` as an errors::fatal_error with exactly that message.
template <typename F>
void expect_fatal(F&& f, const std::string& expected) {
    // Only errors::fatal_error is caught; an exception of another class leaves this function and
    // fails the test.
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << expected;
    } catch (const errors::fatal_error& e) {
        // Compares text and not pointers, because `expected` is a std::string.
        EXPECT_EQ(e.what(), expected);
    }
}

TEST(column_info, made_from_a_type_takes_the_table_size_and_defaults) {
    const column_info date(corvane_type::DATE, true);
    // The size is not passed in; it follows from the type, 3 bytes for DATE, while STRING has no
    // fixed size.
    EXPECT_EQ(date.size, 3u);
    EXPECT_TRUE(date.has_fixed_size());
    EXPECT_EQ(date.fixed_size(), 3u);
    EXPECT_TRUE(date.nullable);
    EXPECT_FALSE(date.internal);
    EXPECT_EQ(date.precision, 0);
    EXPECT_EQ(date.scale, 0);
    EXPECT_EQ(date.length, 0u);
    EXPECT_EQ(date.compression, compression_method::dynamic);

    const column_info text(corvane_type::STRING, false);
    EXPECT_FALSE(text.has_fixed_size());
    EXPECT_EQ(text.get_type(), corvane_type::STRING);
}

TEST(column_info, equality_looks_at_type_nullability_and_name_only) {
    column_descriptor a("x", corvane_type::DECIMAL, true);
    // Differs from `a` only in attributes that equality leaves out, so the two must still be
    // equal. Tests that care about those attributes have to check them one by one.
    column_descriptor b = a;
    b.scale = 4;
    b.precision = 20;
    b.length = 9;
    b.compression = compression_method::lz4;
    EXPECT_EQ(a, b);
    // Seen as column_info the column has no name, so only type and nullability are compared.
    EXPECT_EQ(static_cast<const column_info&>(a), column_info(corvane_type::DECIMAL, true));

    EXPECT_NE(a, column_descriptor("x", corvane_type::DECIMAL, false));
    EXPECT_NE(a, column_descriptor("x", corvane_type::NUMBER, true));
    EXPECT_NE(a, column_descriptor("y", corvane_type::DECIMAL, true));
}

TEST(column_descriptor, internal_columns) {
    const column_descriptor& ts = column_descriptor::TX_TS;
    EXPECT_EQ(ts.name, "tx_ts");
    EXPECT_EQ(ts.type, corvane_type::UNDEFINED);
    // These columns have no real type to take a size from, so their sizes are part of their
    // definition.
    EXPECT_EQ(ts.size, 8u);
    EXPECT_FALSE(ts.nullable);
    EXPECT_TRUE(ts.internal);
    EXPECT_EQ(ts.compression, compression_method::dynamic);

    const column_descriptor& tomb = column_descriptor::TOMBSTONE;
    EXPECT_EQ(tomb.name, "tombstone");
    EXPECT_EQ(tomb.type, corvane_type::UNDEFINED);
    EXPECT_EQ(tomb.size, 1u);
    EXPECT_FALSE(tomb.nullable);
    EXPECT_TRUE(tomb.internal);
}

TEST(descriptor, positions_put_key_columns_first_in_key_order) {
    const descriptor s(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0});
    EXPECT_EQ(s.num_columns(), 4u);
    EXPECT_EQ(s.num_pkey_columns(), 2u);
    // Lists columns by key position: position 0 is column 3 (d) and position 1 is column 1 (b).
    EXPECT_EQ(s.get_pkey_positions(), (std::vector<uint32_t>{3, 1}));
    // Key columns take the first places, d 0 and b 1; the others follow in column order, a 2 and c
    // 3. The next table is the inverse: place 0 holds column 3, and so on.
    EXPECT_EQ(s.get_column_to_memtab_elem(), (std::vector<uint32_t>{2, 1, 3, 0}));
    EXPECT_EQ(s.get_memtab_elem_to_column(), (std::vector<uint32_t>{3, 1, 0, 2}));
    EXPECT_FALSE(s.is_pkey_column(0));
    EXPECT_TRUE(s.is_pkey_column(1));
    EXPECT_EQ(s.get_column_name(3), "d");
    EXPECT_EQ(s.get_column_type(1), corvane_type::STRING);
    EXPECT_EQ(s.get_column_info(2).type, corvane_type::DOUBLE);
}

TEST(descriptor, no_key_keeps_column_order) {
    const descriptor s(columns_abcd(), std::vector<uint32_t>(4, NO_COLUMN));
    EXPECT_EQ(s.num_pkey_columns(), 0u);
    // With no key columns to move to the front, both tables are the identity.
    EXPECT_EQ(s.get_column_to_memtab_elem(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.get_memtab_elem_to_column(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(descriptor, default_is_empty_version_zero) {
    const descriptor s;
    EXPECT_EQ(s.version(), 0u);
    EXPECT_EQ(s.num_columns(), 0u);
    EXPECT_EQ(s.num_pkey_columns(), 0u);
}

TEST(descriptor, bad_key_lists_are_refused_and_change_nothing) {
    struct bad_key {
        std::vector<uint32_t> key;
        const char* message;
    };
    // Key positions must be 0 up to the key length less one, each used once. {1, 1} leaves 0
    // unused, {0, 2} skips 1, and 4 is past the four columns. 0xFFFFFFFE is one below NO_COLUMN
    // and counts as a position, not as a second marker. The list must also have one entry per
    // column, so 3 and 5 entries fail.
    const std::vector<bad_key> cases = {
        {{1, 1, NO_COLUMN, NO_COLUMN}, "Gap in primary key definition"},
        {{0, 2, NO_COLUMN, NO_COLUMN}, "Gap in primary key definition"},
        {{NO_COLUMN, 4, NO_COLUMN, NO_COLUMN}, "Gap in primary key definition"},
        {{0xFFFFFFFE, NO_COLUMN, NO_COLUMN, NO_COLUMN}, "Gap in primary key definition"},
        {{0, 1, 2}, "Column number mismatch"},
        {{0, 1, 2, 3, NO_COLUMN}, "Column number mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        expect_fatal([&] { descriptor(columns_abcd(), c.key); }, c.message);

        // The same bad list is then given to a schema that already has a valid key, which must
        // keep its key and its tables.
        descriptor s(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0});
        const descriptor before = s;
        expect_fatal([&] { s.initialize_positions(c.key); }, c.message);
        EXPECT_EQ(s, before);
        EXPECT_EQ(s.get_column_to_pkey(), before.get_column_to_pkey());
        EXPECT_EQ(s.get_column_to_memtab_elem(), before.get_column_to_memtab_elem());
    }
}

TEST(descriptor, get_column_index_finds_the_first_exact_name) {
    std::vector<column_descriptor> cols = columns_abcd();
    // Columns 1 and 4 are now both named "b"; the lower index must be returned.
    cols.push_back(column_descriptor("b", corvane_type::INT8, true));
    const descriptor s(cols, std::vector<uint32_t>(5, NO_COLUMN));
    EXPECT_EQ(s.get_column_index("b"), 1u);
    EXPECT_EQ(s.get_column_index("d"), 3u);
    // The match is case-sensitive, and a name that is not found gives NO_COLUMN instead of an
    // exception.
    EXPECT_EQ(s.get_column_index("B"), NO_COLUMN);
    EXPECT_EQ(s.get_column_index(""), NO_COLUMN);
}

TEST(descriptor, equality) {
    // Each comparison below changes one thing against this schema.
    const descriptor base(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0});

    std::vector<column_descriptor> attrs = columns_abcd();
    attrs[2].scale = 3;
    attrs[2].compression = compression_method::none;
    EXPECT_EQ(base, descriptor(attrs, {NO_COLUMN, 1, NO_COLUMN, 0}));

    std::vector<column_descriptor> nullability = columns_abcd();
    nullability[0].nullable = false;
    EXPECT_NE(base, descriptor(nullability, {NO_COLUMN, 1, NO_COLUMN, 0}));

    std::vector<column_descriptor> renamed = columns_abcd();
    renamed[3].name = "e";
    EXPECT_NE(base, descriptor(renamed, {NO_COLUMN, 1, NO_COLUMN, 0}));

    // The same two columns form the key but in the order (b, d), which makes a different schema.
    EXPECT_NE(base, descriptor(columns_abcd(), {NO_COLUMN, 0, NO_COLUMN, 1}));
    EXPECT_NE(base, descriptor(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0}, 1));

    // Drops d, which is in the usual key, so both sides are built without a key and differ only in
    // their columns.
    std::vector<column_descriptor> fewer = columns_abcd();
    fewer.pop_back();
    EXPECT_NE(descriptor(columns_abcd(), std::vector<uint32_t>(4, NO_COLUMN)),
              descriptor(fewer, std::vector<uint32_t>(3, NO_COLUMN)));
}

TEST(descriptor, add_column_appends_a_non_key_column_last) {
    descriptor s(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0});
    // The new column takes the last place, 4, so the places already given out do not move.
    s.add_column(column_descriptor("e", corvane_type::UUID, false));
    EXPECT_EQ(s.num_columns(), 5u);
    EXPECT_FALSE(s.is_pkey_column(4));
    EXPECT_EQ(s.get_pkey_positions(), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(s.get_column_to_memtab_elem(), (std::vector<uint32_t>{2, 1, 3, 0, 4}));
    EXPECT_EQ(s.get_memtab_elem_to_column(), (std::vector<uint32_t>{3, 1, 0, 2, 4}));
}

TEST(descriptor, drop_column_renumbers_the_columns_after_it) {
    descriptor s(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0});
    // Removing a shifts b, c, d to 0, 1, 2. The key (d, b) is now columns 2 and 0, and c takes the
    // place after them, so the places by column become 1, 2, 0.
    s.drop_column(0);
    EXPECT_EQ(s.num_columns(), 3u);
    EXPECT_EQ(s.get_column_name(0), "b");
    EXPECT_EQ(s.get_column_to_pkey(), (std::vector<uint32_t>{1, NO_COLUMN, 0}));
    EXPECT_EQ(s.get_pkey_positions(), (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(s.get_column_to_memtab_elem(), (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(s.get_memtab_elem_to_column(), (std::vector<uint32_t>{2, 0, 1}));
}

TEST(descriptor, drop_column_refuses_key_columns_and_bad_indexes) {
    descriptor s(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0});
    // Index 3 is d, a key column, and 4 is one past the end; after both refusals the schema must
    // equal this copy.
    const descriptor before = s;
    expect_fatal([&] { s.drop_column(3); }, "Primary key columm cannot be dropped");
    expect_fatal([&] { s.drop_column(4); }, "Column index out of range");
    EXPECT_EQ(s, before);
}

TEST(descriptor, material_schemas_follow_memtab_and_key_order) {
    // Columns a INT32, b STRING, c DOUBLE, d INT64; key (d, b).
    const descriptor s(columns_abcd(), {NO_COLUMN, 1, NO_COLUMN, 0});

    const velmora::material_tuple_schema row = s.get_material_schema();
    // Asserted first, because the loop below reads that many elements.
    ASSERT_EQ(row.num_elements(), 4u);
    EXPECT_EQ(row.num_fast_elements(), 2u);
    struct element {
        corvane_type type;
        uint32_t index;
        uint32_t mask;
    };
    // Rows are in memtab order: d, b, then a and c. The index is the column number in the schema,
    // so the first element has 3. The two key elements are the fast ones and the only ones with a
    // non-zero mask.
    const std::vector<element> row_elements = {
        {corvane_type::INT64, 3, 7}, {corvane_type::STRING, 1, 3}, {corvane_type::INT32, 0, 0},
        {corvane_type::DOUBLE, 2, 0}};
    for (uint32_t e = 0; e < row_elements.size(); e++) {
        SCOPED_TRACE(e);
        EXPECT_EQ(row.get_element_type(e), row_elements[e].type);
        EXPECT_EQ(row.get_element_info(e).binary_tuple_index, row_elements[e].index);
        EXPECT_EQ(row.get_element_info(e).mask, row_elements[e].mask);
    }

    const velmora::material_tuple_schema key = s.get_material_key_schema();
    ASSERT_EQ(key.num_elements(), 2u);
    EXPECT_EQ(key.num_fast_elements(), 2u);
    EXPECT_EQ(key.get_element_type(0), corvane_type::INT64);
    // In the key schema the index counts within the key itself: d has 0 here, though it is column
    // 3 of the row.
    EXPECT_EQ(key.get_element_info(0).binary_tuple_index, 0u);
    EXPECT_EQ(key.get_element_type(1), corvane_type::STRING);
    EXPECT_EQ(key.get_element_info(1).binary_tuple_index, 1u);

    // Without a key there are no fast elements, the row starts at column 0, and the key schema is
    // empty.
    const descriptor no_key(columns_abcd(), std::vector<uint32_t>(4, NO_COLUMN));
    EXPECT_EQ(no_key.get_material_schema().num_fast_elements(), 0u);
    EXPECT_EQ(no_key.get_material_schema().get_element_info(0).binary_tuple_index, 0u);
    EXPECT_EQ(no_key.get_material_key_schema().num_elements(), 0u);
}

}  // namespace
