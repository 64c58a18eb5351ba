#include "storage/tuple_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/tuple/binary_tuple_builder.h"
#include "tests/storage/tuple_test_util.h"
#include "tests/support/edge_elements.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::NO_COLUMN;
using velmora::tuple_view;
using velmora::value_view;
using velmora::storage::tuple_builder;
using velmora::storage::tuple_builder_direct;
using velmora::storage::tuple_schema;
using velmora::test::binary_tuple;
using velmora::test::bytes;
using velmora::test::enc;
using velmora::test::enc_decimal;
using velmora::test::enc_number;
using velmora::test::raw;

// The binary element that one engine value of `type` becomes.
bytes element_of(corvane_type type, const bytes& engine) {
    // A one-column schema keeps the prefix at two bytes, the header and one end offset. An INT64
    // of 5 builds {0, 1, 5}, and dropping two bytes leaves {5}. The result is a copy because the
    // builder ends with this function.
    const auto schema = velmora::test::make_schema({type}, {NO_COLUMN});
    const tuple_schema ts(schema);
    tuple_builder builder(ts);
    const bytes& tuple = builder.build(tuple_view{bytes_view(engine)});
    return bytes(tuple.begin() + 2, tuple.end());
}

TEST(tuple_builder, engine_values_take_their_shortest_binary_forms) {
    struct conversion {
        corvane_type type;
        bytes engine;
        bytes binary;
    };
    // Integers shrink only while the sign survives: INT32 32768 keeps four bytes, since {0x00,
    // 0x80} reads back as -32768. DOUBLE 0.25 is exact as a float, 0.1 is not. A TIMESTAMP without
    // nanoseconds is just its seconds. PERIOD uses one width for all three parts, so 200, too big
    // for a signed byte, makes each part two bytes. An empty STRING becomes 0x80, because zero
    // bytes mean null, and a value starting with 0x80 gets another in front. DECIMAL 150 needs a
    // leading 0x00, as 0x96 alone is negative; a zero DECIMAL drops its scale.
    const conversion cases[] = {
        {corvane_type::BOOLEAN, raw({2}), raw({1})},
        {corvane_type::BOOLEAN, raw({0}), raw({0})},
        {corvane_type::INT8, raw({0x80}), raw({0x80})},
        {corvane_type::INT16, enc(std::int16_t{-1}), raw({0xFF})},
        {corvane_type::INT16, enc(std::int16_t{128}), raw({0x80, 0x00})},
        {corvane_type::INT32, enc(std::int32_t{-32768}), raw({0x00, 0x80})},
        {corvane_type::INT32, enc(std::int32_t{32768}), raw({0x00, 0x80, 0x00, 0x00})},
        {corvane_type::INT64, enc(std::int64_t{5}), raw({5})},
        {corvane_type::INT64, enc(std::int64_t{1} << 31), enc(std::int64_t{1} << 31)},
        {corvane_type::FLOAT, enc(1.0F), enc(1.0F)},
        {corvane_type::DOUBLE, enc(0.25), enc(0.25F)},
        {corvane_type::DOUBLE, enc(0.1), enc(0.1)},
        {corvane_type::TIMESTAMP, enc(corvane::corvane_timestamp(3, 0)), enc(std::int64_t{3})},
        {corvane_type::DURATION, enc(corvane::corvane_duration(3, 4)), enc(corvane::corvane_duration(3, 4))},
        {corvane_type::UUID, enc(corvane::uuid(1, 2)), enc(corvane::uuid(1, 2))},
        {corvane_type::PERIOD, enc(corvane::corvane_period(1, -2, 3)), raw({1, 0xFE, 3})},
        {corvane_type::PERIOD, enc(corvane::corvane_period(1, 200, 3)), raw({1, 0, 200, 0, 3, 0})},
        {corvane_type::PERIOD, enc(corvane::corvane_period(1, 2, 70000)), enc(corvane::corvane_period(1, 2, 70000))},
        {corvane_type::DATE, raw({0x3F, 0x0A, 0x10}), raw({0x3F, 0x0A, 0x10})},
        {corvane_type::STRING, bytes{}, raw({0x80})},
        {corvane_type::STRING, raw({0x80}), raw({0x80, 0x80})},
        {corvane_type::BYTE_ARRAY, raw({0x41, 0x80}), raw({0x41, 0x80})},
        {corvane_type::BITMASK, raw({0x80, 0x01}), raw({0x80, 0x80, 0x01})},
        {corvane_type::NUMBER, enc_number("-128"), raw({0x80})},
        {corvane_type::NUMBER, raw({0xFF, 0xFF, 0x80}), raw({0x80})},
        {corvane_type::DECIMAL, enc_decimal("150", 2), raw({2, 0, 0x00, 0x96})},
        {corvane_type::DECIMAL, enc_decimal("0", 3), raw({0, 0, 0})},
    };
    for (const conversion& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(element_of(c.type, c.engine), c.binary);
    }
}

// The one-element binary tuple that the big-number code writes for a NUMBER
// or DECIMAL engine value.
bytes big_number_tuple(corvane_type type, const bytes& engine) {
    corvane::binary_tuple_builder builder(1);
    builder.start();
    if (type == corvane_type::NUMBER) {
        const corvane::big_integer value(engine.data(), engine.size());
        builder.claim_number(value);
        builder.layout();
        builder.append_number(value);
    } else {
        const corvane::big_decimal value(engine.data(), engine.size());
        builder.claim_number(value);
        builder.layout();
        builder.append_number(value);
    }
    return builder.build();
}

// NUMBER and DECIMAL values that fit 128 bits go out without the big-number
// code; each must come out exactly as that code writes it, and so must the
// values beyond 128 bits that still take it.
TEST(tuple_builder, big_numbers_go_out_as_the_big_number_code_writes_them) {
    namespace edge = velmora::test::edge;
    std::vector<bytes> numbers = edge::number_edges();
    for (std::uint64_t x = 0; x < 150; x += 3) {
        numbers.push_back(edge::number(x));
    }
    std::vector<bytes> decimals;
    for (const std::int16_t scale : edge::decimal_scales()) {
        for (const bytes& magnitude : numbers) {
            decimals.push_back(edge::decimal_of(scale, magnitude));
        }
    }
    for (const auto& [type, values] : {std::pair{corvane_type::NUMBER, numbers}, std::pair{corvane_type::DECIMAL, decimals}}) {
        const auto schema = velmora::test::make_schema({type}, {NO_COLUMN});
        const tuple_schema ts(schema);
        tuple_builder builder(ts);
        for (const bytes& value : values) {
            ASSERT_EQ(builder.build(tuple_view{bytes_view(value)}), big_number_tuple(type, value))
                << "type " << static_cast<int>(type) << ", " << value.size() << " bytes";
        }
    }
}

TEST(tuple_builder, time_goes_out_in_its_shortest_form) {
    // The fraction decides the size: none fits in four bytes, 500000 ns is whole microseconds and
    // takes five, and 123 ns needs all six. DATETIME puts three bytes of date before the time, so
    // 3 + 4 = 7.
    EXPECT_EQ(element_of(corvane_type::TIME, enc(corvane::corvane_time(10, 20, 30, 0))).size(), 4U);
    EXPECT_EQ(element_of(corvane_type::TIME, enc(corvane::corvane_time(10, 20, 30, 500000))).size(), 5U);
    EXPECT_EQ(element_of(corvane_type::TIME, enc(corvane::corvane_time(10, 20, 30, 123))).size(), 6U);
    const auto date_time = corvane::corvane_date_time(corvane::corvane_date(2020, 2, 29), corvane::corvane_time(1, 2, 3, 0));
    EXPECT_EQ(element_of(corvane_type::DATETIME, enc(date_time)).size(), 7U);
}

TEST(tuple_builder, nulls_and_extra_values) {
    const auto schema = velmora::test::make_schema({corvane_type::INT32, corvane_type::STRING}, {0, NO_COLUMN});
    const tuple_schema ts(schema);
    tuple_builder builder(ts);
    const bytes five = enc(std::int32_t{5});
    const bytes ignored = enc(std::int32_t{6});
    // The schema has two columns, so the third value is left out of the tuple.
    const bytes& tuple = builder.build(tuple_view{bytes_view(five), value_view(), bytes_view(ignored)});
    // After the header 0 come the end offsets 1 and 1, then the single byte 5. The null string
    // ends where the first element ends, and that zero length is what marks it as null.
    EXPECT_EQ(tuple, raw({0, 1, 1, 5}));
}

TEST(tuple_builder, rows_shorter_than_the_schema_are_refused) {
    const auto schema = velmora::test::make_schema({corvane_type::INT32, corvane_type::STRING}, {0, NO_COLUMN});
    const tuple_schema ts(schema);
    tuple_builder builder(ts);
    const bytes five = enc(std::int32_t{5});
    // Extra values are ignored, but a missing one is an error and isn't taken as null.
    EXPECT_THROW(builder.build(tuple_view{bytes_view(five)}), errors::error);
    tuple_builder_direct direct(ts);
    bytes memory(32, std::byte{0xCD});
    EXPECT_THROW(direct.build(tuple_view{bytes_view(five)}, memory.data(), memory.size()), errors::error);
    // The direct builder has to notice the short row before it writes its first byte; the fill
    // pattern would show a header or offset already stored.
    EXPECT_EQ(memory, bytes(32, std::byte{0xCD}));
}

TEST(tuple_builder, engine_values_of_the_wrong_length_are_refused) {
    const auto schema = velmora::test::make_schema({corvane_type::INT32}, {0});
    const tuple_schema ts(schema);
    tuple_builder builder(ts);
    const bytes three(3);
    EXPECT_THROW(builder.build(tuple_view{bytes_view(three)}), errors::error);
    // claim is called directly from here on, after start, which shows that it checks lengths
    // itself and doesn't depend on build to do so.
    builder.start();
    EXPECT_THROW(builder.claim(corvane_type::UUID, bytes_view(three)), errors::error);
    // One byte can't even hold the two-byte scale that begins a DECIMAL.
    EXPECT_THROW(builder.claim(corvane_type::DECIMAL, bytes_view(three).substr(0, 1)), errors::error);
}

TEST(tuple_builder, types_without_a_binary_form_are_refused) {
    const auto schema = velmora::test::make_schema({corvane_type::INT32}, {0});
    const tuple_schema ts(schema);
    tuple_builder builder(ts);
    const bytes one(1);
    builder.start();
    // claim and append each refuse the type on their own, and with fatal_error, not the plain
    // error used for bad lengths. The cast value 33 shows that numbers outside the supported types
    // are caught as well.
    for (auto type : {corvane_type::NIL, corvane_type::UNDEFINED, static_cast<corvane_type>(33)}) {
        EXPECT_THROW(builder.claim(type, bytes_view(one)), errors::fatal_error);
        EXPECT_THROW(builder.append(type, bytes_view(one)), errors::fatal_error);
    }
}

TEST(tuple_builder_direct, writes_only_when_the_tuple_fits) {
    const auto schema = velmora::test::make_schema({corvane_type::INT64, corvane_type::STRING}, {0, NO_COLUMN});
    const tuple_schema ts(schema);
    const bytes id = enc(std::int64_t{300});
    const bytes name = velmora::test::enc_text("abc");
    const tuple_view row{bytes_view(id), bytes_view(name)};
    tuple_builder reference(ts);
    const bytes expected = reference.build(row);
    // One header byte, two end offsets, two bytes for 300 and three for "abc" make 8.
    ASSERT_EQ(expected.size(), 8U);

    tuple_builder_direct direct(ts);
    bytes memory(expected.size() + 4, std::byte{0xCD});
    // With room for 7 of 8 bytes the call returns 8 and leaves the memory alone, so a caller can
    // get a larger buffer and call again. A result above the capacity passed in means that nothing
    // was written.
    EXPECT_EQ(direct.build(row, memory.data(), expected.size() - 1), expected.size());
    EXPECT_EQ(memory, bytes(expected.size() + 4, std::byte{0xCD}));
    EXPECT_EQ(direct.build(row, memory.data(), 0), expected.size());
    EXPECT_EQ(memory, bytes(expected.size() + 4, std::byte{0xCD}));

    // A capacity equal to the size is enough. The four bytes behind the tuple must keep their
    // pattern.
    EXPECT_EQ(direct.build(row, memory.data(), expected.size()), expected.size());
    EXPECT_EQ(bytes(memory.begin(), memory.begin() + 8), expected);
    EXPECT_TRUE(std::all_of(memory.begin() + 8, memory.end(), [](std::byte b) { return b == std::byte{0xCD}; }));
}

}  // namespace
