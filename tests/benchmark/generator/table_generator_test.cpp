#include "benchmark/generator/table_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/benchmark/generator/golden_tuple.h"
#include "utils/crc_constexpr.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using golden::bytes;
using golden::f32;
using golden::f64;
using golden::hex;
using velmora::NO_COLUMN;
using velmora::table_generator;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;

static_assert(!std::is_copy_constructible_v<table_generator> && !std::is_copy_assignable_v<table_generator>);

// Every type of the cycle, in cycle order, after an INT64 key.
const std::vector<corvane_type> CYCLE = {
    corvane_type::BOOLEAN, corvane_type::INT8,     corvane_type::INT16,      corvane_type::INT32,
    corvane_type::INT64,   corvane_type::FLOAT,    corvane_type::DOUBLE,     corvane_type::DATE,
    corvane_type::TIME,    corvane_type::DATETIME, corvane_type::TIMESTAMP,  corvane_type::UUID,
    corvane_type::STRING,  corvane_type::BYTE_ARRAY, corvane_type::PERIOD,   corvane_type::DURATION,
    corvane_type::NUMBER,  corvane_type::DECIMAL,
};
const std::vector<std::string> CYCLE_NAMES = {"key",      "BOOLEAN",   "INT8",      "INT16",     "INT32",
                                              "INT64",    "FLOAT",     "DOUBLE",    "DATE",      "TIME",
                                              "DATETIME", "TIMESTAMP", "UUID",      "STRING",    "BYTE_ARRAY",
                                              "PERIOD",   "DURATION",  "NUMBER",    "DECIMAL"};

descriptor every_type_schema() {
    std::vector<column_descriptor> columns{column_descriptor("key", corvane_type::INT64, false)};
    for (std::size_t i = 0; i < CYCLE.size(); ++i) {
        columns.emplace_back(CYCLE_NAMES[i + 1], CYCLE[i], true);
    }
    std::vector<uint32_t> keys(columns.size(), NO_COLUMN);
    keys[0] = 0;
    return descriptor(std::move(columns), std::move(keys));
}

bytes every_type_row(uint64_t x) {
    const descriptor schema = every_type_schema();
    tuple_assembler a(schema);
    a.start();
    for (uint32_t i = 0; i < schema.num_columns(); ++i) {
        velmora::value_generator::append(a, schema.get_column_type(i), x);
    }
    return a.build();
}

// Row 5: 5e + 5pi and 5pi - 5e; the date 5 << 9 | 6 << 5 | 6 = 0x000AC6; the
// time 5 + 5 << 30 + 5 << 36 + 5 << 42 = 0x145140000005 in the nanosecond form;
// the UUID halves 25 and 125; five 'P' (alphabet position 25) and five bytes 25.
TEST(value_generator, row_5_of_every_type) {
    const std::vector<golden::element> expected = {
        hex("05"),
        hex("01"),
        hex("05"),
        hex("05"),
        hex("05"),
        hex("05"),
        f32(0x41EA651D),
        f64(0x4000EEB3EDEF2C6C),
        hex("C6 0A 00"),
        hex("05 00 00 40 51 14"),
        hex("C6 0A 00 05 00 00 40 51 14"),
        hex("05 00 00 00 00 00 00 00 05 00 00 00"),
        hex("19 00 00 00 00 00 00 00 7D 00 00 00 00 00 00 00"),
        hex("50 50 50 50 50"),
        hex("19 19 19 19 19"),
        hex("05 05 05"),
        hex("05 00 00 00 00 00 00 00 05 00 00 00"),
        hex("05"),
        hex("05 00 05"),
    };
    golden::expect_tuple(every_type_row(5), CYCLE_NAMES, expected);
    // The same row spelled out: header, 19 one-byte end offsets, the values.
    EXPECT_EQ(tuple_test::to_hex(every_type_row(5)),
              "00 01 02 03 04 05 06 0A 12 15 1B 24 30 40 45 4A 4D 59 5A 5D "
              "05 01 05 05 05 05 1D 65 EA 41 6C 2C EF ED B3 EE 00 40 C6 0A 00 05 00 00 40 51 14 "
              "C6 0A 00 05 00 00 40 51 14 05 00 00 00 00 00 00 00 05 00 00 00 "
              "19 00 00 00 00 00 00 00 7D 00 00 00 00 00 00 00 50 50 50 50 50 19 19 19 19 19 05 05 05 "
              "05 00 00 00 00 00 00 00 05 00 00 00 05 05 00 05");
}

// Row 0: every value zero, the date day 1 month 1 (0x21), the times in their
// 4-byte form, the timestamps without nanoseconds, the texts empty (not NULL),
// the decimal zero at scale 0.
TEST(value_generator, row_0_of_every_type) {
    const std::vector<golden::element> expected = {
        hex("00"),
        hex("00"),
        hex("00"),
        hex("00"),
        hex("00"),
        hex("00"),
        hex("00 00 00 00"),
        hex("00 00 00 00"),
        hex("21 00 00"),
        hex("00 00 00 00"),
        hex("21 00 00 00 00 00 00"),
        hex("00 00 00 00 00 00 00 00"),
        hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
        hex("80"),
        hex("80"),
        hex("00 00 00"),
        hex("00 00 00 00 00 00 00 00"),
        hex("00"),
        hex("00 00 00"),
    };
    golden::expect_tuple(every_type_row(0), CYCLE_NAMES, expected);
}

// Row 1024: INT8 1024 mod 255 = 4; 1024e + 2pi and 1024pi - 16e; the date
// 1024 << 9 | 5 << 5 | 2 = 0x0800A2; the time 1024 + 4 << 30 + 4 << 36 +
// 16 << 42 = 0x404100000400; the UUID halves 2^20 and 2^30; the texts empty
// again; the period (1024, 4, 1) in 16-bit fields; the decimal 1024 at scale 4.
TEST(value_generator, row_1024_of_every_type) {
    const std::vector<golden::element> expected = {
        hex("00 04"),
        hex("00"),
        hex("04"),
        hex("00 04"),
        hex("00 04"),
        hex("00 04"),
        f32(0x452E5CDC),
        f64(0x40A8CAFF2A17DBBA),
        hex("A2 00 08"),
        hex("00 04 00 00 41 40"),
        hex("A2 00 08 00 04 00 00 41 40"),
        hex("00 04 00 00 00 00 00 00 00 04 00 00"),
        hex("00 00 10 00 00 00 00 00 00 00 00 40 00 00 00 00"),
        hex("80"),
        hex("80"),
        hex("00 04 04 00 01 00"),
        hex("00 04 00 00 00 00 00 00 00 04 00 00"),
        hex("04 00"),
        hex("04 00 04 00"),
    };
    golden::expect_tuple(every_type_row(1024), CYCLE_NAMES, expected);
}

// 11 pi - 11 e: rounding 11 pi before the addition would give ...1740.
TEST(value_generator, the_double_value_is_one_fused_multiply_add) {
    const bytes row = every_type_row(11);
    corvane::binary_tuple_parser parser(19, corvane::bytes_view(row));
    for (int i = 0; i < 7; ++i) {  // the key to FLOAT
        parser.get_next();
    }
    EXPECT_EQ(tuple_test::to_hex(parser.get_next()), tuple_test::to_hex(*f64(0x4012A02C52871744)));
}

TEST(value_generator, strings_repeat_one_character_of_the_alphabet) {
    EXPECT_EQ(velmora::value_generator::get_string(0), "");
    EXPECT_EQ(velmora::value_generator::get_string(5), "PPPPP");
    // 61^2 = 3721, 3721 mod 62 = 1.
    EXPECT_EQ(velmora::value_generator::get_string(61), std::string(61, '1'));
    EXPECT_EQ(velmora::value_generator::get_string(1024), "");
    EXPECT_EQ(velmora::value_generator::get_string(1025).size(), 1U);
}

TEST(value_generator, refuses_a_type_other_than_the_next_column_s) {
    const descriptor schema = every_type_schema();
    tuple_assembler a(schema);
    a.start();
    EXPECT_THROW(velmora::value_generator::append(a, corvane_type::INT32, 1), errors::error);
    velmora::value_generator::append(a, corvane_type::INT64, 1);
    EXPECT_THROW(velmora::value_generator::append(a, corvane_type::INT64, 1), errors::error);
}

TEST(table_generator, schema_cycles_through_the_squares_of_the_positions) {
    const table_generator generator(18);
    const descriptor& schema = generator.get_schema();
    const corvane_type expected[] = {
        corvane_type::INT64,      corvane_type::BOOLEAN,  corvane_type::INT8,       corvane_type::INT64,
        corvane_type::DATETIME,   corvane_type::NUMBER,   corvane_type::DATE,       corvane_type::BOOLEAN,
        corvane_type::BYTE_ARRAY, corvane_type::TIMESTAMP, corvane_type::DATETIME,  corvane_type::TIMESTAMP,
        corvane_type::BYTE_ARRAY, corvane_type::BOOLEAN,  corvane_type::DATE,       corvane_type::NUMBER,
        corvane_type::DATETIME,   corvane_type::INT64,    corvane_type::INT8,
    };
    ASSERT_EQ(schema.num_columns(), 19U);
    EXPECT_EQ(schema.version(), 0U);
    EXPECT_EQ(schema.get_pkey_positions(), std::vector<uint32_t>{0});
    EXPECT_EQ(schema.get_column_name(0), "key");
    EXPECT_FALSE(schema.get_column_info(0).nullable);
    for (uint32_t j = 0; j < 19; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(schema.get_column_type(j), expected[j]);
        if (j > 0) {
            EXPECT_EQ(schema.get_column_name(j), "field" + std::to_string(j - 1));
            EXPECT_EQ(schema.get_column_info(j).nullable, (j - 1) % 2 == 1);
            EXPECT_FALSE(schema.is_pkey_column(j));
        }
        EXPECT_EQ(schema.get_column_info(j).compression, velmora::compression_method::dynamic);
    }
    // The period is 18: field18 is a BOOLEAN again, field19 an INT8.
    const table_generator wider(20);
    EXPECT_EQ(wider.get_schema().get_column_type(19), corvane_type::BOOLEAN);
    EXPECT_EQ(wider.get_schema().get_column_type(20), corvane_type::INT8);
}

TEST(table_generator, three_columns) {
    table_generator generator(3);
    const descriptor& schema = generator.get_schema();
    ASSERT_EQ(schema.num_columns(), 4U);
    EXPECT_EQ(schema.get_column_type(1), corvane_type::BOOLEAN);
    EXPECT_FALSE(schema.get_column_info(1).nullable);
    EXPECT_EQ(schema.get_column_type(2), corvane_type::INT8);
    EXPECT_TRUE(schema.get_column_info(2).nullable);
    EXPECT_EQ(schema.get_column_type(3), corvane_type::INT64);
    EXPECT_FALSE(schema.get_column_info(3).nullable);
    // Row 200: the INT8 value 200 is the byte 0xC8, -56 as a signed byte.
    golden::expect_tuple(generator(200), {"key", "field0", "field1", "field2"},
                         {hex("C8 00"), hex("00"), hex("C8"), hex("C8 00")});
}

TEST(table_generator, no_value_columns_gives_the_key_alone) {
    table_generator generator(0);
    ASSERT_EQ(generator.get_schema().num_columns(), 1U);
    EXPECT_EQ(tuple_test::to_hex(generator(7)), "00 01 07");
    EXPECT_EQ(tuple_test::to_hex(generator(0x12345)), "00 04 45 23 01 00");
}

TEST(table_generator, row_5_of_eighteen_columns) {
    table_generator generator(18);
    std::vector<std::string> names{"key"};
    for (int i = 0; i < 18; ++i) {
        names.push_back("field" + std::to_string(i));
    }
    const golden::element datetime = hex("C6 0A 00 05 00 00 40 51 14");
    const golden::element timestamp = hex("05 00 00 00 00 00 00 00 05 00 00 00");
    const golden::element byte_array = hex("19 19 19 19 19");
    golden::expect_tuple(generator(5), names,
                         {hex("05"), hex("01"), hex("05"), hex("05"), datetime, hex("05"), hex("C6 0A 00"),
                          hex("01"), byte_array, timestamp, datetime, timestamp, byte_array, hex("01"),
                          hex("C6 0A 00"), hex("05"), datetime, hex("05"), hex("05")});
}

TEST(table_generator, refuses_more_columns_than_a_tuple_holds) {
    EXPECT_THROW(table_generator(uint64_t{1} << 31), errors::error);
    EXPECT_THROW(table_generator(~uint64_t{0}), errors::error);
}

// Pins the rows across runs, compilers and machines: the CRC-32C of rows 0 to
// 4095 of the 18-column table, recorded once. Rows that change (a fused
// multiply-add where none belongs, a different rounding) change it.
TEST(table_generator, rows_are_the_same_on_every_run) {
    table_generator a(18);
    table_generator b(18);
    velmora::utils::crc32_t crc = 0;
    for (uint64_t x = 0; x < 4096; ++x) {
        const bytes row = a(x);
        ASSERT_EQ(row, b(x)) << x;
        crc = velmora::utils::crc32(crc, row.data(), row.size());
    }
    EXPECT_EQ(crc, 0x75F1BBF0U);
}

}  // namespace
