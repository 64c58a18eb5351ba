#include "benchmark/generator/taxi_tuple_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/benchmark/generator/golden_tuple.h"
#include "utils/crc_constexpr.h"

namespace {

using corvane::corvane_type;
using golden::bytes;
using golden::element;
using golden::f32;
using golden::f64;
using golden::hex;
using golden::text;
using golden::text0;
using velmora::benchmark::taxi_tuple_generator;

static_assert(!std::is_copy_constructible_v<taxi_tuple_generator> &&
              !std::is_copy_assignable_v<taxi_tuple_generator>);

const element NUL = std::nullopt;
// 2022-02-25: 2022 << 9 | 2 << 5 | 25 = 0x0FCC59.
const std::string DATE = "59 CC 0F ";
const element ZERO_F = f32(0);
const element IMPROVEMENT = f32(0x3E99999A);  // 0.3F
const element TOLLS = f32(0x40C3D70A);        // 6.12F
const element WRAPPED_HALF = f32(0x4F000000);  // (0 - 1) mod 2^32 as 2^32, halved: 2^31

std::vector<std::string> column_names(const taxi_tuple_generator& generator) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < generator.get_schema()->num_columns(); ++i) {
        names.push_back(generator.get_schema()->get_column_name(i));
    }
    return names;
}

std::vector<element> with_locations(std::vector<element> head, const std::vector<element>& locations) {
    head.insert(head.end(), locations.begin(), locations.end());
    return head;
}

const std::vector<element> NO_LOCATIONS(20, NUL);

TEST(taxi_tuple_generator, schema) {
    const taxi_tuple_generator generator;
    const velmora::schema::descriptor& schema = *generator.get_schema();
    ASSERT_EQ(schema.num_columns(), 49U);
    EXPECT_EQ(schema.version(), 0U);
    EXPECT_EQ(schema.get_pkey_positions(), std::vector<uint32_t>{0});
    const std::vector<std::string> names = column_names(generator);
    EXPECT_EQ(names.front(), "trip_id");
    EXPECT_EQ(names[19], "total_amount");
    EXPECT_EQ(names[29], "pickup_nyct2010_gid");
    EXPECT_EQ(names.back(), "dropoff_puma");
    EXPECT_FALSE(schema.get_column_info(0).nullable);
    for (uint32_t i = 1; i < 49; ++i) {
        EXPECT_TRUE(schema.get_column_info(i).nullable) << names[i];
        EXPECT_FALSE(schema.is_pkey_column(i)) << names[i];
    }
    const corvane_type types[] = {
        corvane_type::INT32,  corvane_type::STRING, corvane_type::DATETIME, corvane_type::DATETIME,
        corvane_type::STRING, corvane_type::INT8,   corvane_type::DOUBLE,   corvane_type::DOUBLE,
        corvane_type::DOUBLE, corvane_type::DOUBLE, corvane_type::INT8,     corvane_type::DOUBLE,
        corvane_type::FLOAT,  corvane_type::FLOAT,  corvane_type::FLOAT,    corvane_type::FLOAT,
        corvane_type::FLOAT,  corvane_type::FLOAT,  corvane_type::FLOAT,    corvane_type::FLOAT,
        corvane_type::STRING, corvane_type::INT8,   corvane_type::STRING,   corvane_type::FLOAT,
        corvane_type::FLOAT,  corvane_type::FLOAT,  corvane_type::INT8,     corvane_type::INT8,
        corvane_type::FLOAT,  corvane_type::INT32,  corvane_type::STRING,   corvane_type::INT8,
        corvane_type::STRING, corvane_type::STRING, corvane_type::STRING,   corvane_type::STRING,
        corvane_type::STRING, corvane_type::STRING, corvane_type::STRING,   corvane_type::INT32,
        corvane_type::STRING, corvane_type::INT8,   corvane_type::STRING,   corvane_type::STRING,
        corvane_type::STRING, corvane_type::STRING, corvane_type::STRING,   corvane_type::STRING,
        corvane_type::STRING,
    };
    for (uint32_t i = 0; i < 49; ++i) {
        EXPECT_EQ(schema.get_column_type(i), types[i]) << names[i];
    }
}

// Trip 0: f = 0, so the coordinates are 30 and 60 in single precision; the
// n mod 4 = 0 wrap of "extra" and "mta_tax"; the tolls of n mod 64 = 0.
TEST(taxi_tuple_generator, trip_0) {
    taxi_tuple_generator generator;
    const std::vector<element> expected = with_locations(
        {hex("00"), text("CMT"), hex(DATE + "00 00 00 00"), hex(DATE + "00 00 00 00"), text0("1"), hex("01"),
         f32(0x41F00000), f32(0x42700000), f32(0x41F00000), f32(0x42700000), hex("02"), ZERO_F, ZERO_F,
         WRAPPED_HALF, WRAPPED_HALF, ZERO_F, TOLLS, ZERO_F, IMPROVEMENT, ZERO_F, text0("Cas"), NUL, text("yellow"),
         ZERO_F, ZERO_F, ZERO_F, hex("02"), hex("02"), ZERO_F},
        {hex("01"), text("0"), hex("00"), text("Queens"), text("000000"), text("0000000"), text0("E"), text("BK00"),
         text("Airport"), text("3700"), hex("01"), text("1.00"), hex("01"), text("Queens"), text("000000"),
         text("00000000"), text0("E"), text("BK00"), text("Airport"), text("3700")});
    golden::expect_tuple(generator.make_random_tuple(0), column_names(generator), expected);
}

// Trip 1: pickup 01:01:03.000000001 = 1 + 3 << 30 + 1 << 36 + 1 << 42 and
// dropoff 01:07:13.000000007, both in the nanosecond form; f = 2^-32 (1 + 2^-32)
// adds 1 << 16 to the mantissa of 30, 1 << 15 to that of 60.
TEST(taxi_tuple_generator, trip_1) {
    taxi_tuple_generator generator;
    const std::vector<element> expected = with_locations(
        {hex("01"), text("VTS"), hex(DATE + "01 00 00 C0 10 04"), hex(DATE + "07 00 00 40 73 04"), text0("0"),
         hex("01"), f64(0x403E000000010000), f64(0x404E000000008000), f64(0x403DFFFFFFFF0000),
         f64(0x404DFFFFFFFF8000), hex("01"), f64(0x3E24000000140000), f32(0x32200000), ZERO_F, ZERO_F, ZERO_F,
         ZERO_F, ZERO_F, IMPROVEMENT, f32(0x32700000), text0("Cre"), NUL, text("green"), ZERO_F, ZERO_F, ZERO_F,
         hex("02"), hex("02"), ZERO_F},
        NO_LOCATIONS);
    golden::expect_tuple(generator.make_random_tuple(1), column_names(generator), expected);
}

// Trip 2: "extra" 0.5; the location texts of the digits of 7n = 14, 13n = 26,
// 17n = 34, 19n = 38.
TEST(taxi_tuple_generator, trip_2) {
    taxi_tuple_generator generator;
    const std::vector<element> expected = with_locations(
        {hex("02"), text("DDS"), hex(DATE + "02 00 00 80 21 08"), hex(DATE + "0E 00 00 80 E6 08"), text0("0"),
         hex("02"), f64(0x403E000000020000), f64(0x404E000000010000), f64(0x403DFFFFFFFE0000),
         f64(0x404DFFFFFFFF0000), hex("02"), f64(0x3E34000000140000), f32(0x32A00000), f32(0x3F000000),
         f32(0x3F000000), ZERO_F, ZERO_F, ZERO_F, IMPROVEMENT, f32(0x32F00000), text0("Cas"), NUL, text("uber"),
         ZERO_F, ZERO_F, ZERO_F, hex("02"), hex("02"), ZERO_F},
        {hex("03"), text("2"), hex("02"), text("Manhattan"), text("046400"), text("8046400"), text0("I"),
         text("MN14"), text("Astoria"), text("3702"), hex("03"), text("3.02"), hex("03"), text("Manhattan"),
         text("044600"), text("80044600"), text0("E"), text("SI68"), text("Bayside-Bayside Hills"), text("3738")});
    golden::expect_tuple(generator.make_random_tuple(2), column_names(generator), expected);
}

// Trip 7: a rate code above 6 becomes 1; "extra" (3 - 1) * 0.5 = 1; dropoff
// minute 49 and second 91 mod 60 = 31.
TEST(taxi_tuple_generator, trip_7) {
    taxi_tuple_generator generator;
    const std::vector<element> expected = with_locations(
        {hex("07"), text("VTS"), hex(DATE + "07 00 00 40 75 1C"), hex(DATE + "31 00 00 C0 17 1F"), text0("0"),
         hex("01"), f64(0x403E000000070000), f64(0x404E000000038000), f64(0x403DFFFFFFF90000),
         f64(0x404DFFFFFFFC8000), hex("07"), f64(0x3E51800000118000), f32(0x338C0000), f32(0x3F800000),
         f32(0x3F800000), ZERO_F, ZERO_F, ZERO_F, IMPROVEMENT, f32(0x33D20000), text0("Cre"), NUL, text("green"),
         ZERO_F, ZERO_F, ZERO_F, hex("02"), hex("02"), ZERO_F},
        NO_LOCATIONS);
    golden::expect_tuple(generator.make_random_tuple(7), column_names(generator), expected);
}

// Trip 99: rate code 99 passes; passenger count 99 mod 9 = 0; a tip (99 mod 3
// = 0); 99 AND 248 = 96 leaves the trip type NULL; temperatures
// trunc(0.099 * 101 + 2) = trunc(99/1001 * 101 + 2) = 11.
TEST(taxi_tuple_generator, trip_99) {
    taxi_tuple_generator generator;
    const std::vector<element> expected = with_locations(
        {hex("63"), text("CMT"), hex(DATE + "63 00 00 40 7E 0E"), hex(DATE + "B5 02 00 C0 16 0E"), text0("0"),
         hex("63"), f64(0x403E000000630000), f64(0x404E000000318000), f64(0x403DFFFFFF9D0000),
         f64(0x404DFFFFFFCE8000), hex("00"), f64(0x3E8EF000001EF000), f32(0x35778000), f32(0x3F800000),
         f32(0x3F800000), f32(0x33C60000), ZERO_F, ZERO_F, IMPROVEMENT, f32(0x35B9A000), text0("Cre"), NUL,
         text("yellow"), ZERO_F, ZERO_F, ZERO_F, hex("0B"), hex("0B"), ZERO_F},
        NO_LOCATIONS);
    golden::expect_tuple(generator.make_random_tuple(99), column_names(generator), expected);
}

// Trip 200: the id and the gids need two bytes; the low byte 200 is the rate
// code -56; 200 AND 248 = 200 gives trip type 2 (200 mod 20 = 0) and a
// precipitation of round(10 f) / 10 = 0; temperatures 22; "extra" wraps again.
TEST(taxi_tuple_generator, trip_200) {
    taxi_tuple_generator generator;
    const std::vector<element> expected = with_locations(
        {hex("C8 00"), text("DDS"), hex(DATE + "C8 00 00 00 40 21"), hex(DATE + "78 05 00 00 45 21"), text0("0"),
         hex("C8"), f64(0x403E000000C80000), f64(0x404E000000640000), f64(0x403DFFFFFF380000),
         f64(0x404DFFFFFF9C0000), hex("02"), f64(0x3E9F4000001F4000), f32(0x35FA0000), WRAPPED_HALF, WRAPPED_HALF,
         ZERO_F, ZERO_F, ZERO_F, IMPROVEMENT, f32(0x363B8000), text0("Cas"), hex("02"), text("uber"), ZERO_F,
         ZERO_F, ZERO_F, hex("16"), hex("16"), ZERO_F},
        {hex("C9 00"), text("200"), hex("02"), text("Manhattan"), text("000000"), text("0000000"), text0("E"),
         text("BK00"), text("Highbridge"), text("3900"), hex("C9 00"), text("201.00"), hex("01"), text("Manhattan"),
         text("000000"), text("00000000"), text0("E"), text("BK00"), text("Eastchester-Edenwald-Baychester"),
         text("3900")});
    golden::expect_tuple(generator.make_random_tuple(200), column_names(generator), expected);
}

// Pins the rows across runs, compilers and machines: the CRC-32C of the rows of
// trip ids 0 to 4095 and of a spread of large ids, recorded once.
TEST(taxi_tuple_generator, rows_are_the_same_on_every_run) {
    taxi_tuple_generator a;
    taxi_tuple_generator b;
    velmora::utils::crc32_t crc = 0;
    for (uint32_t i = 0; i < 8192; ++i) {
        const uint32_t n = i < 4096 ? i : (i - 4096) * 1048573U;
        const bytes row = a.make_random_tuple(n);
        ASSERT_EQ(row, b.make_random_tuple(n)) << n;
        crc = velmora::utils::crc32(crc, row.data(), row.size());
    }
    EXPECT_EQ(crc, 0xA2A0340DU);
}

}  // namespace
