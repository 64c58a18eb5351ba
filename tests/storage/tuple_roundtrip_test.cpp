// Round trips between binary tuples, material tuples and engine values.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/compare.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_parser.h"
#include "tests/storage/tuple_test_util.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::material_tuple;
using velmora::material_tuple_schema;
using velmora::NO_COLUMN;
using velmora::tuple_view;
using velmora::value_view;
using velmora::storage::tuple_builder;
using velmora::storage::tuple_schema;
using velmora::test::binary_tuple;
using velmora::test::bytes;
using velmora::test::enc;
using velmora::test::raw;

// The row's engine values in column order, read from its material tuple.
tuple_view column_values(const velmora::schema::descriptor& schema, const material_tuple_schema& ms,
                         const material_tuple& tuple) {
    tuple_view row;
    for (uint32_t c = 0; c < schema.num_columns(); ++c) {
        // Element order in the material tuple differs from column order, so the schema's map gives
        // the element position for column c.
        row.push_back(tuple.get_element_value(ms, schema.get_column_to_memtab_elem()[c]));
    }
    return row;
}

// One key column of `type` and one non-key column of `type`: the binary
// element that goes in, the engine value it is held as, the one that comes out.
struct single_case {
    corvane_type type;
    bytes in;
    bytes engine;
    // Differs from `in` where the builder writes a shorter or normalised form: INT64 5 goes in as
    // eight bytes and comes out as one.
    bytes out;
};

// Each case runs its value through a key and a non-key column, since both have to decode alike,
// with a NULL column after them.
TEST(tuple_roundtrip, edge_values_through_the_material_form) {
    const auto t4 = corvane::corvane_time(10, 20, 30, 0);
    // A time whose last part is 0 is expected back in the 4-byte form; the one ending in 123 needs
    // the 6-byte form to keep that part.
    bytes t4_form(4);
    corvane::tuple_format::store_le(t4_form.data(), corvane::tuple_format::pack_time(t4, 4), 4);
    const auto t6 = corvane::corvane_time(10, 20, 30, 123);
    bytes t6_form(6);
    corvane::tuple_format::store_le(t6_form.data(), corvane::tuple_format::pack_time(t6, 6), 6);
    // A zero-length element means NULL, so an empty STRING is stored as the single byte 0x80. A
    // string that itself starts with 0x80 gets one more in front, which parsing strips: 80 80 is
    // held as 80 and written as 80 80. DOUBLE 0.25 is exact as a float, so it comes out in four
    // bytes. BOOLEAN 7 is already 1 in the engine form, while DECIMAL 3,0,0 keeps its bytes there
    // and changes only when built.
    const single_case cases[] = {
        {corvane_type::STRING, raw({0x80}), bytes{}, raw({0x80})},
        {corvane_type::STRING, raw({0x80, 0x80}), raw({0x80}), raw({0x80, 0x80})},
        {corvane_type::TIME, t4_form, enc(t4), t4_form},
        {corvane_type::TIME, t6_form, enc(t6), t6_form},
        {corvane_type::INT64, enc(std::int64_t{5}), enc(std::int64_t{5}), raw({5})},
        {corvane_type::DOUBLE, enc(0.25), enc(0.25), enc(0.25F)},
        {corvane_type::NUMBER, raw({0x80}), raw({0x80}), raw({0x80})},
        {corvane_type::NUMBER, raw({0x00, 0x00, 0x05}), raw({0x00, 0x00, 0x05}), raw({0x05})},
        {corvane_type::DECIMAL, raw({3, 0, 0}), raw({3, 0, 0}), raw({0, 0, 0})},
        {corvane_type::BOOLEAN, raw({7}), raw({1}), raw({1})},
    };
    for (const single_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Column 1 is the sole key, so the key does not lead the row and a mix-up of column and
        // element order would show.
        const auto schema = velmora::test::make_schema({c.type, c.type, c.type}, {NO_COLUMN, 0, NO_COLUMN});
        const tuple_schema ts(schema);
        const material_tuple_schema ms = schema.get_material_schema();
        const auto parsed = velmora::test::parse_material(ts, ms, binary_tuple({c.in, c.in, bytes{}}));
        const tuple_view row = column_values(schema, ms, parsed.tuple);
        // Stops the test here if a value is missing, because the next lines dereference both.
        ASSERT_TRUE(row[0] && row[1]);
        EXPECT_EQ(*row[0], bytes_view(c.engine));
        EXPECT_EQ(*row[1], bytes_view(c.engine));
        EXPECT_FALSE(row[2].has_value());
        EXPECT_TRUE(parsed.tuple.get_element(2).is_null());
        tuple_builder builder(ts);
        // For INT64 5 the input has end offsets 8, 16, 16 and the expected output 1, 2, 2; the
        // repeated last offset is the NULL column.
        EXPECT_EQ(builder.build(row), binary_tuple({c.out, c.out, bytes{}}));
    }
}

// Random rows of every type with the key columns not leading: binary tuple to
// material tuple to engine values and back gives the same values and bytes.
TEST(tuple_roundtrip, random_rows_keep_their_values) {
    // The fixed seed gives the same rows on every run, so a failure can be repeated.
    velmora::test::random_engine_values random(4242);
    const std::vector<corvane_type>& types = velmora::test::ordered_types();
    for (int round = 0; round < 500; ++round) {
        std::vector<corvane_type> column_types;
        for (int i = 0; i < 4; ++i) {
            column_types.push_back(types[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(types.size()) - 1))]);
        }
        // The key order is column 3, then column 1, the reverse of their column order.
        const auto schema = velmora::test::make_schema(column_types, {NO_COLUMN, 1, NO_COLUMN, 0});
        // Owns the bytes that `row` points into, so it has to outlive `row`. Growing it moves the
        // earlier elements, and the views rely on a moved element keeping its buffer.
        std::vector<bytes> engine;
        tuple_view row;
        for (std::size_t c = 0; c < column_types.size(); ++c) {
            engine.push_back(random.make(column_types[c]));
            // Key columns are never made NULL; another column is NULL when the draw from 0 to 3
            // gives 0. A value is generated even then, so engine[c] stays in step with column c.
            const bool null = !schema.is_pkey_column(static_cast<uint32_t>(c)) && random.between(0, 3) == 0;
            row.push_back(null ? value_view() : value_view(bytes_view(engine.back())));
        }
        const tuple_schema ts(schema);
        const material_tuple_schema ms = schema.get_material_schema();
        tuple_builder builder(ts);
        const bytes first = builder.build(row);
        const auto parsed = velmora::test::parse_material(ts, ms, first);
        const tuple_view back = column_values(schema, ms, parsed.tuple);
        for (std::size_t c = 0; c < row.size(); ++c) {
            SCOPED_TRACE(static_cast<int>(column_types[c]));
            // Presence is checked first, so that back[c] can be dereferenced whenever row[c] holds
            // a value.
            ASSERT_EQ(back[c].has_value(), row[c].has_value());
            if (row[c]) {
                // Compares by the column's type instead of byte by byte, so two encodings of one
                // value count as equal here.
                EXPECT_EQ(velmora::compare(column_types[c], *back[c], *row[c]), 0);
            }
        }
        tuple_builder again(ts);
        // The stricter half of the check: values read back from the material tuple must encode to
        // exactly the bytes they came from.
        EXPECT_EQ(again.build(back), first);

        // The key tuple of the same row finds the same material key.
        const tuple_schema key_ts(velmora::storage::key_only, schema);
        const material_tuple_schema key_ms = schema.get_material_key_schema();
        tuple_builder key_builder(key_ts);
        // Values go in key order, column 3 before column 1, to match the element order of key_ts.
        const bytes key = key_builder.build(tuple_view{row[3], row[1]});
        const auto parsed_key = velmora::test::parse_material(key_ts, key_ms, key);
        // Compares the key part of the full row with a tuple parsed from the key alone, both read
        // through the key schema.
        EXPECT_EQ(velmora::compare(key_ms, parsed.tuple.get_key(), parsed_key.tuple.get_key()), 0);
    }
}

}  // namespace
