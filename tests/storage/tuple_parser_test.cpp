#include "storage/tuple_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "common/compare.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_marshal.h"
#include "tests/storage/tuple_test_util.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::material_tuple;
using velmora::material_tuple_builder;
using velmora::material_tuple_schema;
using velmora::NO_COLUMN;
using velmora::storage::key_only;
using velmora::storage::tuple_parser;
using velmora::storage::tuple_schema;
using velmora::test::binary_tuple;
using velmora::test::bytes;
using velmora::test::enc;
using velmora::test::enc_text;
using velmora::test::raw;

// The whole text must match, not just a part of it. Any exception derived from std::exception is
// accepted, so this checks the message and leaves the type open.
template <typename F>
void expect_message(F&& f, const std::string& expected) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << expected;
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

// Columns a STRING, b INT32 (key 1), c DOUBLE, d INT64 (key 0): mem-table order d, b, a, c.
class key_not_leading : public testing::Test {
protected:
    // Members are initialised in the order they are declared, so schema has to stay first: the
    // other four are built from it. key_schema describes tuples that hold only the key, in key
    // order d, b.
    key_not_leading()
        : schema(velmora::test::make_schema(
              {corvane_type::STRING, corvane_type::INT32, corvane_type::DOUBLE, corvane_type::INT64},
              {NO_COLUMN, 1, NO_COLUMN, 0})),
          row_schema(schema),
          key_schema(key_only, schema),
          row_ms(schema.get_material_schema()),
          key_ms(schema.get_material_key_schema()) {}

    velmora::schema::descriptor schema;
    tuple_schema row_schema;
    tuple_schema key_schema;
    material_tuple_schema row_ms;
    material_tuple_schema key_ms;
};

TEST_F(key_not_leading, row_lands_in_memtable_order) {
    // d = 0x80 in one byte: read as a STRING it would be an escape.
    const bytes row = binary_tuple({enc_text("xy"), raw({7}), raw({0x00, 0x00, 0x80, 0x3E}), raw({0x80})});
    const auto parsed = velmora::test::parse_material(row_schema, row_ms, row);
    const material_tuple& t = parsed.tuple;
    EXPECT_EQ(t.get_element_bytes(row_ms, 0), bytes_view(enc(std::int64_t{-128})));
    EXPECT_EQ(t.get_element_bytes(row_ms, 1), bytes_view(enc(std::int32_t{7})));
    EXPECT_EQ(t.get_element_bytes(row_ms, 2), bytes_view(enc_text("xy")));
    EXPECT_EQ(t.get_element_bytes(row_ms, 3), bytes_view(enc(0.25)));
}

TEST_F(key_not_leading, key_parses_by_the_key_columns_types) {
    const bytes row = binary_tuple({enc_text("xy"), raw({7}), raw({0x00, 0x00, 0x80, 0x3E}), raw({0x80})});
    // The same key values as in the row, but at full width: 0x80 followed by seven 0xFF is -128 in
    // eight bytes. Both forms must land as equal keys, or a lookup with one would miss a row
    // stored with the other.
    const bytes key = binary_tuple({raw({0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), raw({7, 0, 0, 0})});
    const auto parsed_row = velmora::test::parse_material(row_schema, row_ms, row);
    const auto parsed_key = velmora::test::parse_material(key_schema, key_ms, key);
    EXPECT_EQ(parsed_key.tuple.get_element_bytes(key_ms, 0), bytes_view(enc(std::int64_t{-128})));
    EXPECT_EQ(velmora::compare(key_ms, parsed_row.tuple.get_key(), parsed_key.tuple.get_key()), 0);
    EXPECT_EQ(velmora::compare(key_ms, parsed_row.tuple, parsed_key.tuple), 0);

    const bytes other_key = binary_tuple({raw({0x80}), raw({8})});
    const auto parsed_other = velmora::test::parse_material(key_schema, key_ms, other_key);
    // d is -128 on both sides, so the second key column decides: 7 is less than 8.
    EXPECT_LT(velmora::compare(key_ms, parsed_row.tuple.get_key(), parsed_other.tuple.get_key()), 0);
}

TEST_F(key_not_leading, null_key_element_is_refused) {
    const bytes row = binary_tuple({enc_text("xy"), bytes{}, raw({0x00, 0x00, 0x80, 0x3E}), raw({1})});
    tuple_parser parser(row_schema, bytes_view(row));
    const auto values = parser.parse();
    EXPECT_THROW(parser.get_material_size(row_ms, values), errors::error);
    std::vector<std::byte> memory(64);
    material_tuple_builder builder(memory.data());
    EXPECT_THROW(parser.make_material_tuple(builder, row_ms, values), errors::error);
    EXPECT_FALSE(builder.valid());
}

TEST_F(key_not_leading, null_non_key_elements_take_no_bytes) {
    const bytes row = binary_tuple({bytes{}, raw({1}), bytes{}, raw({2})});
    const auto parsed = velmora::test::parse_material(row_schema, row_ms, row);
    EXPECT_TRUE(parsed.tuple.get_element(2).is_null());
    EXPECT_TRUE(parsed.tuple.get_element(3).is_null());
    tuple_parser parser(row_schema, bytes_view(row));
    const auto values = parser.parse();
    alignas(8) std::byte memory[32];
    // Only the key takes space: 8 bytes for d and 4 for b, with no gap from an 8-aligned start.
    // The nulls a and c add nothing.
    EXPECT_EQ(parser.get_material_size(memory, row_ms, values), 12U);
}

TEST_F(key_not_leading, short_key_tuples_fail) {
    const bytes key = binary_tuple({raw({1}), raw({2})});
    const bytes truncated(key.begin(), key.end() - 1);
    // A tuple that ends before its last offset says it should is refused in the constructor,
    // before parse is called.
    expect_message([&] { tuple_parser(key_schema, bytes_view(truncated)); }, "Too short byte buffer");
    expect_message([&] { tuple_parser(key_schema, bytes_view()); }, "Too short byte buffer");

    tuple_parser parser(key_schema, bytes_view(key));
    auto values = parser.parse();
    // Dropping a parsed value imitates a caller that passes too few. Sizing and building both have
    // to report it.
    values.pop_back();
    expect_message([&] { parser.get_material_size(key_ms, values); }, "missing pkey columns");
    std::vector<std::byte> memory(64);
    material_tuple_builder builder(memory.data());
    expect_message([&] { parser.make_material_tuple(builder, key_ms, values); }, "missing pkey columns");
}

TEST_F(key_not_leading, binary_tuple_indexes_are_checked) {
    // The first element refers to value 0, which exists, and the second to value 7, while the key
    // tuple has only two values.
    material_tuple_schema ms(2, 1);
    ms.append(corvane_type::INT64, 0);
    ms.append(corvane_type::INT32, 7);
    const bytes key = binary_tuple({raw({1}), raw({2})});
    tuple_parser parser(key_schema, bytes_view(key));
    const auto values = parser.parse();
    EXPECT_THROW(parser.get_material_size(ms, values), errors::error);
    std::vector<std::byte> memory(64);
    material_tuple_builder builder(memory.data());
    EXPECT_THROW(parser.make_material_tuple(builder, ms, values), errors::error);

    // An index inside the values but beyond the tuple schema.
    const tuple_schema one(schema, 1);
    const bytes short_row = binary_tuple({enc_text("a")});
    tuple_parser short_parser(one, bytes_view(short_row));
    auto more = short_parser.parse();
    more.push_back(bytes_view(key).substr(1, 1));
    material_tuple_schema beyond(1, 0);
    beyond.append(corvane_type::INT32, 1);
    EXPECT_THROW(short_parser.get_material_size(beyond, more), errors::error);
}

// A fixed-size element of a length its type does not allow is refused by
// parse(), before anything is sized or written, in key and non-key columns.
TEST(tuple_parser, bad_fixed_sizes_are_refused_at_parse) {
    struct size_case {
        corvane_type type;
        std::size_t bad;
        std::size_t good;
    };
    const size_case cases[] = {
        {corvane_type::BOOLEAN, 2, 1},   {corvane_type::INT8, 2, 1},       {corvane_type::INT16, 3, 2},
        {corvane_type::INT32, 3, 4},     {corvane_type::INT64, 3, 8},      {corvane_type::FLOAT, 8, 4},
        {corvane_type::DOUBLE, 5, 4},    {corvane_type::DATE, 4, 3},       {corvane_type::TIME, 7, 5},
        {corvane_type::DATETIME, 6, 8},  {corvane_type::TIMESTAMP, 9, 12}, {corvane_type::DURATION, 16, 8},
        {corvane_type::UUID, 15, 16},    {corvane_type::PERIOD, 4, 6},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const auto schema = velmora::test::make_schema({c.type, c.type}, {0, NO_COLUMN});
        const tuple_schema ts(schema);
        const bytes good(c.good, std::byte{1});
        const bytes bad(c.bad, std::byte{1});
        for (const bytes& row : {binary_tuple({bad, good}), binary_tuple({good, bad})}) {
            tuple_parser parser(ts, bytes_view(row));
            expect_message([&] { parser.parse(); }, "Bad element size");
        }
        const bytes row = binary_tuple({good, good});
        EXPECT_TRUE(velmora::test::parse_material(ts, schema.get_material_schema(), row).tuple.valid());
    }
}

// parse() checks fixed-size elements by their length alone; that check must
// take exactly the lengths that the conversion takes, for every type.
TEST(tuple_parser, length_check_takes_what_the_conversion_takes) {
    const corvane_type fixed[] = {
        corvane_type::BOOLEAN,  corvane_type::INT8,      corvane_type::INT16,    corvane_type::INT32,
        corvane_type::INT64,    corvane_type::FLOAT,     corvane_type::DOUBLE,   corvane_type::DATE,
        corvane_type::TIME,     corvane_type::DATETIME,  corvane_type::TIMESTAMP, corvane_type::DURATION,
        corvane_type::UUID,     corvane_type::PERIOD,
    };
    std::array<std::byte, 16> out{};
    for (const corvane_type type : fixed) {
        for (std::size_t n = 0; n <= 40; ++n) {
            const bytes element(n, std::byte{0x5A});
            bool converts = true;
            try {
                tuple_parser::store_fixed_size(type, bytes_view(element), out.data());
            } catch (const std::out_of_range&) {
                converts = false;
            }
            EXPECT_EQ(tuple_parser::accepts_fixed_size(type, n), converts)
                << "type " << static_cast<int>(type) << ", " << n << " bytes";
        }
    }
    for (const corvane_type type : {corvane_type::STRING, corvane_type::NUMBER, corvane_type::DECIMAL, corvane_type::NIL}) {
        EXPECT_FALSE(tuple_parser::accepts_fixed_size(type, 1));
    }
}

// DATE, TIME and DATETIME go into the engine encoding without their value
// structures; for any bits, unused ones included, that must give what
// unpacking and packing again gives.
TEST(tuple_parser, temporal_conversions_give_what_the_value_structures_give) {
    std::uint64_t state = 0x243F6A8885A308D3ULL;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::array<std::byte, 9> direct{};
    std::array<std::byte, 9> structured{};
    for (int round = 0; round < 2000; ++round) {
        const std::uint64_t bits = next();
        for (std::size_t n = 4; n <= 6; ++n) {
            const bytes time(reinterpret_cast<const std::byte*>(&bits), reinterpret_cast<const std::byte*>(&bits) + n);
            tuple_parser::store_fixed_size(corvane_type::TIME, bytes_view(time), direct.data());
            velmora::storage::marshal(structured.data(), corvane::binary_tuple_parser::get_time(bytes_view(time)));
            ASSERT_EQ(std::vector(direct.begin(), direct.begin() + 6), std::vector(structured.begin(), structured.begin() + 6))
                << n << " bytes of " << bits;

            bytes date_time(reinterpret_cast<const std::byte*>(&state), reinterpret_cast<const std::byte*>(&state) + 3);
            date_time.insert(date_time.end(), time.begin(), time.end());
            tuple_parser::store_fixed_size(corvane_type::DATETIME, bytes_view(date_time), direct.data());
            velmora::storage::marshal(structured.data(), corvane::binary_tuple_parser::get_date_time(bytes_view(date_time)));
            ASSERT_EQ(direct, structured) << n + 3 << " bytes of date and " << bits;
        }
        const bytes date(reinterpret_cast<const std::byte*>(&bits), reinterpret_cast<const std::byte*>(&bits) + 3);
        tuple_parser::store_fixed_size(corvane_type::DATE, bytes_view(date), direct.data());
        velmora::storage::marshal(structured.data(), corvane::binary_tuple_parser::get_date(bytes_view(date)));
        ASSERT_EQ(std::vector(direct.begin(), direct.begin() + 3), std::vector(structured.begin(), structured.begin() + 3));
    }
}

// Values that no later read, scan, aggregate or comparison could take back are
// refused by parse() with the column's name; the largest readable ones pass.
TEST(tuple_parser, values_that_cannot_be_read_back_are_refused_at_parse) {
    const auto schema = velmora::test::make_schema(
        {corvane_type::INT32, corvane_type::NIL, corvane_type::NUMBER, corvane_type::DECIMAL},
        {0, NO_COLUMN, NO_COLUMN, NO_COLUMN});
    const tuple_schema ts(schema);
    const material_tuple_schema ms = schema.get_material_schema();
    const std::size_t max_number = 40000;
    const auto number = [](std::size_t n) { return bytes(n, std::byte{0x7F}); };
    struct refused_case {
        bytes row;
        std::string message;
    };
    const refused_case cases[] = {
        {binary_tuple({raw({1}), raw({0}), bytes{}, bytes{}}),
         "Column c1: a NIL column holds only NULL, not a value of 1 bytes"},
        {binary_tuple({raw({1}), bytes{}, number(max_number + 1), bytes{}}),
         "Column c2: NUMBER value of 40001 bytes is longer than the 40000 bytes of the largest number"},
        {binary_tuple({raw({1}), bytes{}, bytes{}, number(max_number + 3)}),
         "Column c3: DECIMAL value of 40003 bytes is longer than the 40002 bytes of the largest decimal"},
        {binary_tuple({raw({1}), bytes{}, bytes{}, raw({5})}), "Column c3: DECIMAL value of 1 bytes lacks its two scale bytes"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.message);
        tuple_parser parser(ts, bytes_view(c.row));
        try {
            parser.parse();
            ADD_FAILURE() << "accepted";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }

    const bytes largest = binary_tuple({raw({1}), bytes{}, number(max_number), number(max_number + 2)});
    const auto parsed = velmora::test::parse_material(ts, ms, largest);
    for (const velmora::column_t e : {velmora::column_t{2}, velmora::column_t{3}}) {
        const bytes_view value = parsed.tuple.get_element_bytes(ms, e);
        EXPECT_EQ(velmora::compare(ms.get_element_type(e), value, value), 0);
    }
    EXPECT_TRUE(parsed.tuple.get_element(1).is_null());
}

TEST(tuple_parser, decimal_without_its_scale_is_refused_in_a_key) {
    const auto schema = velmora::test::make_schema({corvane_type::DECIMAL, corvane_type::DECIMAL}, {0, NO_COLUMN});
    const tuple_schema ts(schema);
    const bytes row = binary_tuple({raw({1}), raw({0, 0, 1})});
    tuple_parser parser(ts, bytes_view(row));
    expect_message([&] { parser.parse(); }, "Column c0: DECIMAL value of 1 bytes lacks its two scale bytes");
}

// Key (INT8, INT64, STRING) and a non-key INT64: at an 8-aligned start the key
// takes 22 bytes (1, a gap of 7, 8, 4 of length, 2), the value 8 more.
TEST(tuple_parser, layout_vector_of_the_key) {
    const auto schema = velmora::test::make_schema(
        {corvane_type::INT8, corvane_type::INT64, corvane_type::STRING, corvane_type::INT64}, {0, 1, 2, NO_COLUMN});
    const tuple_schema ts(schema);
    const material_tuple_schema ms = schema.get_material_schema();
    // The mask is the alignment minus one: 7 puts the INT64 key on an 8-byte boundary and 3 puts
    // the string's length on a 4-byte one. The last column is also an INT64, but outside the key
    // its mask is 0 and it follows the string directly.
    EXPECT_EQ(ms.get_element_info(0).mask, 0U);
    EXPECT_EQ(ms.get_element_info(1).mask, 7U);
    EXPECT_EQ(ms.get_element_info(2).mask, 3U);
    EXPECT_EQ(ms.get_element_info(3).mask, 0U);

    const bytes row = binary_tuple({raw({5}), raw({7}), enc_text("ab"), raw({9})});
    tuple_parser parser(ts, bytes_view(row));
    const auto values = parser.parse();
    alignas(8) std::byte memory[64];
    // The fill shows which bytes the build leaves alone. The seven gap bytes after the INT8 keep
    // 0xCD, so the gaps of a tuple hold whatever the memory held before and mustn't be compared or
    // hashed.
    std::fill(std::begin(memory), std::end(memory), std::byte{0xCD});
    ASSERT_EQ(parser.get_material_size(memory, ms, values), 30U);
    material_tuple_builder builder(memory);
    parser.make_material_tuple(builder, ms, values);
    const material_tuple t = builder.steal_tuple();
    EXPECT_EQ(builder.get_cursor().get_position(), memory + 30);
    const bytes expected = raw({5,    0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 7, 0, 0, 0, 0, 0, 0, 0,
                                2,    0,    0,    0,    'a',  'b',  9,    0,    0, 0, 0, 0, 0, 0, 0xCD});
    EXPECT_EQ(bytes(memory, memory + 31), expected);
    EXPECT_EQ(t.get_element(1).get_data(), memory + 8);
    // For a string, get_data points at the four-byte length, not at the first character, which is
    // at offset 20.
    EXPECT_EQ(t.get_element(2).get_data(), memory + 16);
    EXPECT_EQ(t.get_element(3).get_data(), memory + 22);
}

// A mixed ten-column row with its key in the middle, written at every start
// offset of an 8-aligned buffer between canary bytes.
TEST(tuple_parser, builds_at_every_offset_within_its_size) {
    const auto schema = velmora::test::make_schema(
        {corvane_type::INT8, corvane_type::STRING, corvane_type::INT16, corvane_type::UUID, corvane_type::DATE,
         corvane_type::DOUBLE, corvane_type::DECIMAL, corvane_type::TIMESTAMP, corvane_type::BOOLEAN,
         corvane_type::INT64},
        {NO_COLUMN, 1, 3, NO_COLUMN, 0, NO_COLUMN, 2, NO_COLUMN, NO_COLUMN, 4});
    const tuple_schema ts(schema);
    const material_tuple_schema ms = schema.get_material_schema();
    const bytes row = binary_tuple({raw({1}), enc_text("name"), raw({2, 1}), bytes(16, std::byte{3}),
                                    raw({0x21, 0x0A, 0x10}), raw({0, 0, 0x80, 0x3F}), raw({2, 0, 0x30, 0x39}),
                                    raw({1, 0, 0, 0, 0, 0, 0, 0}), raw({1}), raw({0x7F})});
    tuple_parser parser(ts, bytes_view(row));
    const auto values = parser.parse();
    // Without an address the size has to cover the worst start. In the layout of the previous
    // test, a start at offset 0 takes 30 bytes, but one at offset 7 puts the INT64 on the next
    // boundary without a gap and takes 23.
    const velmora::tuple_size_t worst = parser.get_material_size(ms, values);
    const velmora::tuple_size_t canary = 16;
    std::vector<std::byte> reference;
    for (std::size_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        // The extra 8 bytes leave room for moving base up to an aligned address, which takes at
        // most 7. At least 16 canary bytes then remain behind even a tuple of the worst size.
        std::vector<std::byte> buffer(8 + offset + worst + canary, std::byte{0xA5});
        std::byte* base = buffer.data() + ((8 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 8) % 8);
        std::byte* start = base + offset;
        const velmora::tuple_size_t exact = parser.get_material_size(start, ms, values);
        EXPECT_GE(worst, exact);
        material_tuple_builder builder(start);
        parser.make_material_tuple(builder, ms, values);
        // The size for this address must be exact and not just large enough: the cursor stops
        // precisely where it predicts.
        EXPECT_EQ(builder.get_cursor().get_position(), start + exact);
        EXPECT_TRUE(std::all_of(buffer.data(), start, [](std::byte b) { return b == std::byte{0xA5}; }));
        EXPECT_TRUE(std::all_of(start + exact, buffer.data() + buffer.size(),
                                [](std::byte b) { return b == std::byte{0xA5}; }));
        const material_tuple t = builder.steal_tuple();
        std::vector<std::byte> values_seen;
        for (velmora::column_t e = 0; e < ms.num_elements(); ++e) {
            const auto info = ms.get_element_info(e);
            // The mask applies to the real address, not to the distance from the start of the
            // tuple.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.get_element(e).get_data()) & info.mask, 0U);
            const bytes_view v = t.get_element_bytes(ms, e);
            // Only the values are collected, without gaps, so the list must be the same for each
            // offset although the layouts differ.
            values_seen.insert(values_seen.end(), v.begin(), v.end());
        }
        if (offset == 0) {
            reference = values_seen;
        }
        EXPECT_EQ(values_seen, reference);
    }
}

// Random key schemas and values: the reserved size always covers the exact one.
TEST(tuple_parser, worst_case_size_covers_every_start) {
    // The fixed seed gives the same sequence of schemas and values on each run, so a failing round
    // can be repeated.
    velmora::test::random_engine_values random(99);
    const std::vector<corvane_type>& types = velmora::test::ordered_types();
    for (int round = 0; round < 300; ++round) {
        const auto n = static_cast<std::size_t>(random.between(1, 8));
        std::vector<corvane_type> column_types;
        std::vector<uint32_t> keys;
        std::vector<bytes> engine;
        for (std::size_t i = 0; i < n; ++i) {
            column_types.push_back(types[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(types.size()) - 1))]);
            // Each column is part of the key, in column order, so the alignment rules apply to the
            // whole tuple and the gaps vary most with the start.
            keys.push_back(static_cast<uint32_t>(i));
        }
        const auto schema = velmora::test::make_schema(column_types, keys);
        velmora::tuple_view row;
        for (corvane_type t : column_types) {
            engine.push_back(random.make(t));
        }
        // The views are taken in a second loop, after engine has stopped growing, so that no view
        // is made of an element the vector may still move. engine has to outlive the build.
        for (const bytes& v : engine) {
            row.emplace_back(bytes_view(v));
        }
        const tuple_schema ts(schema);
        velmora::storage::tuple_builder builder(ts);
        const bytes tuple = builder.build(row);
        tuple_parser parser(ts, bytes_view(tuple));
        const auto values = parser.parse();
        const material_tuple_schema ms = schema.get_material_schema();
        const velmora::tuple_size_t worst = parser.get_material_size(ms, values);
        // Only addresses inside these 8 bytes are passed on; sizing uses them for alignment and
        // stores nothing there, so the array needn't hold a tuple.
        alignas(8) std::byte memory[8];
        for (std::size_t offset = 0; offset < 8; ++offset) {
            EXPECT_GE(worst, parser.get_material_size(memory + offset, ms, values));
        }
    }
}

// The binary tuple's TIME form of `size` bytes.
bytes time_form(const corvane::corvane_time& time, velmora::tuple_size_t size) {
    bytes out(size);
    // pack_time puts the time into an integer whose layout depends on the size, and the
    // little-endian store then writes that many bytes. The fraction has to fit the chosen form:
    // 5000000 ns is used with four bytes, 500000 ns with five and 999999999 ns with six.
    corvane::tuple_format::store_le(out.data(), corvane::tuple_format::pack_time(time, size), size);
    return out;
}

bytes date_time_form(const corvane::corvane_date& date, const corvane::corvane_time& time) {
    bytes out(3);
    corvane::tuple_format::store_le(out.data(), corvane::tuple_format::pack_date(date), 3);
    // The time part is always the four-byte form here, so callers need a time whose fraction fits
    // it, such as the zero used below.
    const bytes t = time_form(time, 4);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

TEST(tuple_parser, conversions_into_the_engine_encoding) {
    struct conversion {
        corvane_type type;
        bytes binary;
        bytes engine;
    };
    // Short forms widen with their sign: 0xFF as an INT16 becomes {0xFF, 0xFF}, and {0x00, 0x80}
    // as an INT32 becomes -32768. A four-byte DOUBLE is read as a float first. An eight-byte
    // TIMESTAMP gets zero nanoseconds. A full-width element is accepted even where a shorter form
    // exists, as with the INT64 5 in eight bytes. A BOOLEAN of 5 is stored as 1.
    const conversion cases[] = {
        {corvane_type::BOOLEAN, raw({5}), raw({1})},
        {corvane_type::BOOLEAN, raw({0}), raw({0})},
        {corvane_type::INT8, raw({0xFE}), raw({0xFE})},
        {corvane_type::INT16, raw({0xFF}), raw({0xFF, 0xFF})},
        {corvane_type::INT32, raw({0x00, 0x80}), raw({0x00, 0x80, 0xFF, 0xFF})},
        {corvane_type::INT64, raw({5, 0, 0, 0, 0, 0, 0, 0}), enc(std::int64_t{5})},
        {corvane_type::INT64, raw({0xFF, 0xFF, 0xFF, 0x7F}), enc(std::int64_t{INT32_MAX})},
        {corvane_type::FLOAT, raw({0, 0, 0x80, 0x3F}), enc(1.0F)},
        {corvane_type::DOUBLE, raw({0, 0, 0x80, 0x3E}), enc(0.25)},
        {corvane_type::DOUBLE, enc(0.1), enc(0.1)},
        {corvane_type::DATE, raw({0x3F, 0x0A, 0x10}), raw({0x3F, 0x0A, 0x10})},
        {corvane_type::TIME, time_form(corvane::corvane_time(9, 20, 30, 5000000), 4),
         enc(corvane::corvane_time(9, 20, 30, 5000000))},
        {corvane_type::TIME, time_form(corvane::corvane_time(5, 16, 30, 500000), 5),
         enc(corvane::corvane_time(5, 16, 30, 500000))},
        {corvane_type::TIME, time_form(corvane::corvane_time(23, 59, 59, 999999999), 6),
         enc(corvane::corvane_time(23, 59, 59, 999999999))},
        {corvane_type::DATETIME, date_time_form(corvane::corvane_date(2053, 1, 31), corvane::corvane_time(9, 20, 30, 0)),
         enc(corvane::corvane_date_time(corvane::corvane_date(2053, 1, 31), corvane::corvane_time(9, 20, 30, 0)))},
        {corvane_type::TIMESTAMP, raw({1, 0, 0, 0, 0, 0, 0, 0}), enc(corvane::corvane_timestamp(1, 0))},
        {corvane_type::DURATION, raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}),
         enc(corvane::corvane_duration(-1, 7))},
        {corvane_type::PERIOD, raw({1, 0xFF, 2}), enc(corvane::corvane_period(1, -1, 2))},
        {corvane_type::PERIOD, raw({1, 0, 200, 0, 3, 0}), enc(corvane::corvane_period(1, 200, 3))},
        {corvane_type::UUID, enc(corvane::uuid(-5, 6)), enc(corvane::uuid(-5, 6))},
    };
    for (const conversion& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // The output has one byte more than the engine size, so a store that goes past the width
        // of its type changes the 0xEE.
        bytes out(c.engine.size() + 1, std::byte{0xEE});
        tuple_parser::store_fixed_size(c.type, bytes_view(c.binary), out.data());
        EXPECT_EQ(bytes(out.begin(), out.end() - 1), c.engine);
        EXPECT_EQ(out.back(), std::byte{0xEE});
    }
    bytes out(16);
    // STRING has no fixed size, so asking for it here is a fatal_error, while a width that INT32
    // doesn't have is an out_of_range.
    EXPECT_THROW(tuple_parser::store_fixed_size(corvane_type::STRING, bytes_view(raw({1})), out.data()),
                 errors::fatal_error);
    EXPECT_THROW(tuple_parser::store_fixed_size(corvane_type::INT32, bytes_view(raw({1, 2, 3})), out.data()),
                 std::out_of_range);
}

TEST(tuple_parser, normalized_row) {
    const auto schema = velmora::test::make_schema(
        {corvane_type::INT16, corvane_type::STRING, corvane_type::STRING, corvane_type::NUMBER}, {0, 1, 2, 3});
    const tuple_schema ts(schema);
    // The empty element is a null string. The third starts with the 0x80 escape, which is removed
    // and leaves {0x80, 'a'}. The NUMBER is also 0x80, but there it is the value -128 and stays.
    const bytes row = binary_tuple({raw({3}), bytes{}, raw({0x80, 0x80, 'a'}), raw({0x80})});
    tuple_parser parser(ts, bytes_view(row));
    const auto values = parser.parse();
    // The INT16 widens to 2 bytes, the null adds none, the unescaped string has 2 and the NUMBER
    // 1.
    ASSERT_EQ(parser.get_normalized_size(values), 2U + 2U + 1U);
    std::vector<std::byte> memory(5);
    const velmora::tuple_view out = parser.make_normalized_tuple(memory.data(), values);
    ASSERT_EQ(out.size(), 4U);
    EXPECT_EQ(out[0], velmora::value_view(bytes_view(enc(std::int16_t{3}))));
    EXPECT_FALSE(out[1].has_value());
    EXPECT_EQ(out[2], velmora::value_view(bytes_view(raw({0x80, 'a'}))));
    EXPECT_EQ(out[3], velmora::value_view(bytes_view(raw({0x80}))));
    EXPECT_EQ(out[0]->data(), memory.data());
    // Values are packed without gaps or lengths: 2 + 2 bytes come before the NUMBER. The returned
    // views point into memory, so it has to outlive them.
    EXPECT_EQ(out[3]->data(), memory.data() + 4);
}

// Short binary forms widen, so the engine values of a large tuple can pass 32
// bits; only the views' lengths and first bytes are looked at here.
TEST(tuple_parser, normalized_size_beyond_32_bits_is_refused) {
    const auto schema = velmora::test::make_schema({corvane_type::STRING, corvane_type::STRING}, {0, 1});
    const tuple_schema ts(schema);
    const bytes row = binary_tuple({raw({'a'}), raw({'b'})});
    tuple_parser parser(ts, bytes_view(row));
    const std::byte first{'a'};
    const bytes_view half(&first, std::size_t{1} << 31);
    // 2^31 plus 2^31 - 1 is 0xFFFFFFFF, the largest 32-bit size, and is still accepted. Two halves
    // add up to 2^32, which would wrap to 0 in 32 bits and make a caller reserve far too little.
    // The first byte 'a' is no escape, so the full lengths count.
    EXPECT_EQ(parser.get_normalized_size({half, bytes_view(&first, (std::size_t{1} << 31) - 1)}), 0xFFFFFFFFU);
    EXPECT_THROW(parser.get_normalized_size({half, half}), errors::error);
}

// Every truncation and every single-byte change of a valid row either parses
// or throws; nothing is read or written outside the tuple and the buffer.
TEST(tuple_parser, corrupt_rows_fail_cleanly) {
    const auto schema = velmora::test::make_schema(
        {corvane_type::STRING, corvane_type::INT32, corvane_type::DECIMAL, corvane_type::TIME, corvane_type::NUMBER,
         corvane_type::INT64},
        {NO_COLUMN, 1, NO_COLUMN, NO_COLUMN, NO_COLUMN, 0});
    const tuple_schema ts(schema);
    const material_tuple_schema ms = schema.get_material_schema();
    const bytes good = binary_tuple({enc_text("abc"), raw({7}), raw({2, 0, 0x30}), raw({0, 0, 0, 1}), raw({0x80}),
                                     raw({1, 2})});
    // The memory has just the size the parser asked for, so a build that needs more would run past
    // the vector. An exception is a normal outcome here; if none comes, the tuple must be valid.
    const auto attempt = [&](const bytes& tuple) {
        try {
            tuple_parser parser(ts, bytes_view(tuple));
            const auto values = parser.parse();
            std::vector<std::byte> memory(parser.get_material_size(ms, values));
            material_tuple_builder builder(memory.data());
            parser.make_material_tuple(builder, ms, values);
            const material_tuple t = builder.steal_tuple();
            EXPECT_TRUE(t.valid());
        } catch (const std::exception&) {
        }
    };
    for (std::size_t n = 0; n < good.size(); ++n) {
        attempt(bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    // Starting at byte 0 includes the header and the end offsets, so lengths, order and element
    // boundaries get damaged as well as values.
    for (std::size_t i = 0; i < good.size(); ++i) {
        // These values cover zero, one, both sides of the sign bit and all bits set. 0x80 is also
        // the string escape.
        for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            bytes changed = good;
            changed[i] = static_cast<std::byte>(value);
            attempt(changed);
        }
    }
}

// Parsers and builders keep their schema by reference, so a temporary is refused.
static_assert(!std::is_constructible_v<tuple_parser, tuple_schema&&, bytes_view>);
static_assert(std::is_constructible_v<tuple_parser, const tuple_schema&, bytes_view>);
// They view the tuple's bytes, so a temporary byte vector or string is refused too.
static_assert(!std::is_constructible_v<tuple_parser, const tuple_schema&, std::vector<std::byte>&&>);
static_assert(!std::is_constructible_v<tuple_parser, const tuple_schema&, std::string&&>);
static_assert(std::is_constructible_v<tuple_parser, const tuple_schema&, const std::vector<std::byte>&>);
static_assert(std::is_constructible_v<tuple_parser, const tuple_schema&, std::string&>);
static_assert(!std::is_constructible_v<velmora::storage::tuple_builder, tuple_schema&&>);
static_assert(!std::is_constructible_v<velmora::storage::tuple_builder_direct, tuple_schema&&>);
static_assert(std::is_constructible_v<velmora::storage::tuple_builder_direct, const tuple_schema&>);

}  // namespace
