/*
 * Pins the exact bytes that marshal writes for each fixed-size type and checks that unmarshal
 * reads them back. The helpers surround one value with the checks: marshalled guards the byte
 * behind the output, and expect_golden compares size, bytes and round trip. Numbers are
 * little-endian, and composite types are packed with no padding between their parts.
 */
#include "storage/tuple_marshal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/type_info.h"
#include "tests/storage/tuple_test_util.h"

namespace {

using velmora::test::bytes;
using velmora::test::raw;

// The buffer is one byte longer than the encoding. If the 0xEE at its end changes, marshal wrote
// too much; the byte is removed before the result is compared.
template <typename T>
bytes marshalled(const T& value) {
    bytes out(velmora::storage::ENCODED_SIZE<T> + 1, std::byte{0xEE});
    velmora::storage::marshal(out.data(), value);
    EXPECT_EQ(out.back(), std::byte{0xEE}) << "wrote past its size";
    out.pop_back();
    return out;
}

// The encoded size must also agree with the type table's size. The round trip compares marshalled
// bytes again, so T needs no equality operator.
template <typename T>
void expect_golden(const T& value, const bytes& expected, corvane::corvane_type type) {
    EXPECT_EQ(velmora::storage::ENCODED_SIZE<T>, velmora::corvane_type_info::get_size(type));
    const bytes out = marshalled(value);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(marshalled(velmora::storage::unmarshal<T>(out.data())), expected);
}

TEST(tuple_marshal, golden_bytes_of_every_fixed_size_type) {
    using corvane::corvane_type;
    // Values whose bytes differ from each other expose a wrong byte order: 0x0102 must come out as
    // {2, 1}. Negative values show that the sign fills the high bytes.
    expect_golden(true, raw({1}), corvane_type::BOOLEAN);
    expect_golden(std::int8_t{-2}, raw({0xFE}), corvane_type::INT8);
    expect_golden(std::int16_t{0x0102}, raw({2, 1}), corvane_type::INT16);
    expect_golden(std::int32_t{-2}, raw({0xFE, 0xFF, 0xFF, 0xFF}), corvane_type::INT32);
    expect_golden(std::int64_t{0x0102030405060708}, raw({8, 7, 6, 5, 4, 3, 2, 1}), corvane_type::INT64);
    expect_golden(1.0F, raw({0, 0, 0x80, 0x3F}), corvane_type::FLOAT);
    expect_golden(-2.0, raw({0, 0, 0, 0, 0, 0, 0, 0xC0}), corvane_type::DOUBLE);
    // Day 31, month 12, year -1: 0xFFFE00 | 12 << 5 | 31.
    expect_golden(corvane::corvane_date(-1, 12, 31), raw({0x9F, 0xFF, 0xFF}), corvane_type::DATE);
    // Nanoseconds 5 in bits 0-29, second 1 at bit 30, minute 1 at 36, hour 1 at 42.
    expect_golden(corvane::corvane_time(1, 1, 1, 5), raw({5, 0, 0, 0x40, 0x10, 0x04}), corvane_type::TIME);
    expect_golden(corvane::corvane_date_time(corvane::corvane_date(-1, 12, 31), corvane::corvane_time(1, 1, 1, 5)),
                  raw({0x9F, 0xFF, 0xFF, 5, 0, 0, 0x40, 0x10, 0x04}), corvane_type::DATETIME);
    expect_golden(corvane::corvane_timestamp(-1, 0), raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
                  corvane_type::TIMESTAMP);
    expect_golden(corvane::corvane_duration(1, 2), raw({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}), corvane_type::DURATION);
    expect_golden(corvane::corvane_period(1, -1, 2), raw({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}),
                  corvane_type::PERIOD);
    expect_golden(corvane::uuid(1, -1),
                  raw({1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), corvane_type::UUID);
}

TEST(tuple_marshal, reading_normalises_and_table_ids_are_32_bit) {
    // A stored bool may be any non-zero byte, and 0x40 still reads as true.
    EXPECT_TRUE(velmora::storage::unmarshal<bool>(raw({0x40}).data()));
    EXPECT_FALSE(velmora::storage::unmarshal<bool>(raw({0}).data()));
    EXPECT_EQ(marshalled(velmora::table_id_t(-7)), raw({0xF9, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(velmora::storage::unmarshal<velmora::table_id_t>(raw({7, 0, 0, 0}).data()), velmora::table_id_t(7));
    // Values need no alignment.
    const bytes shifted = raw({0, 8, 7, 6, 5, 4, 3, 2, 1});
    // Starting one byte into the array makes the address odd for at least one of the two reads a
    // wider access could assume, so unmarshal can't rely on the alignment of T.
    EXPECT_EQ(velmora::storage::unmarshal<std::int64_t>(shifted.data() + 1), 0x0102030405060708);
}

}  // namespace
