/*
 * Exercises the plain value types: dates, times, timestamps, durations, periods, UUIDs and byte
 * views. Comparisons go field by field from the most significant one and return exactly -1, 0 or
 * 1, without overflowing at the integer limits. Constructors keep whatever they are given, and
 * UUID printing must leave the stream's formatting state untouched. Byte views compare as unsigned
 * bytes and keep a missing value apart from an empty one.
 */
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/types.h"
#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"

namespace {

using namespace corvane;

constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

// Checks a < b from both sides and that each equals itself.
template <typename T>
void expect_less(const T& a, const T& b) {
    // The result must be exactly -1 or 1, so returning a difference or another signed number would
    // fail here.
    EXPECT_EQ(a.compare(b), -1);
    EXPECT_EQ(b.compare(a), 1);
    EXPECT_EQ(a.compare(a), 0);
    EXPECT_EQ(b.compare(b), 0);
}

TEST(value_compare, int32_extremes_do_not_overflow) {
    // A subtraction of these fields overflows and flips the sign.
    {
        SCOPED_TRACE("date year");
        // Subtracting here would give -4294967295, which wraps to 1 in 32 bits and would order the
        // years backwards.
        expect_less(corvane_date(I32_MIN, 1, 1), corvane_date(I32_MAX, 1, 1));
        // Here the reverse direction is the critical one: I32_MAX minus -1 is one past the range.
        expect_less(corvane_date(-1, 12, 31), corvane_date(I32_MAX, 1, 1));
    }
    {
        SCOPED_TRACE("time nano");
        expect_less(corvane_time(1, 2, 3, I32_MIN), corvane_time(1, 2, 3, I32_MAX));
    }
    {
        SCOPED_TRACE("timestamp");
        expect_less(corvane_timestamp(I64_MIN, 0), corvane_timestamp(I64_MAX, 0));
        expect_less(corvane_timestamp(5, I32_MIN), corvane_timestamp(5, I32_MAX));
    }
    {
        SCOPED_TRACE("duration");
        // The nanos are ordered the opposite way to the seconds, so the seconds have to decide
        // first.
        expect_less(corvane_duration(I64_MIN, I32_MAX), corvane_duration(I64_MAX, I32_MIN));
        expect_less(corvane_duration(0, I32_MIN), corvane_duration(0, I32_MAX));
    }
    {
        SCOPED_TRACE("period");
        expect_less(corvane_period(I32_MIN, 0, 0), corvane_period(1, 0, 0));
        expect_less(corvane_period(0, I32_MIN, 0), corvane_period(0, I32_MAX, 0));
        expect_less(corvane_period(0, 0, I32_MIN), corvane_period(0, 0, I32_MAX));
    }
    {
        SCOPED_TRACE("uuid");
        expect_less(uuid(I64_MIN, 0), uuid(I64_MAX, 0));
        expect_less(uuid(7, I64_MIN), uuid(7, I64_MAX));
    }
}

TEST(value_compare, first_unequal_field_decides) {
    expect_less(corvane_date(2020, 5, 1), corvane_date(2020, 5, 2));
    expect_less(corvane_date(2020, 12, 31), corvane_date(2021, 1, 1));
    expect_less(corvane_time(23, 59, 59, 0), corvane_time(23, 59, 59, 999999999));
    expect_less(corvane_time(1, 59, 59, 999999999), corvane_time(2, 0, 0, 0));
    expect_less(corvane_date_time({2020, 1, 2}, {0, 0, 0, 0}), corvane_date_time({2020, 1, 3}, {0, 0, 0, 0}));
    expect_less(corvane_date_time({2020, 1, 2}, {5, 0, 0, 0}), corvane_date_time({2020, 1, 2}, {5, 0, 0, 1}));
    // Nanos count forward even from negative seconds, so this pair is one nanosecond apart across
    // zero.
    expect_less(corvane_timestamp(-1, 999999999), corvane_timestamp(0, 0));
    expect_less(corvane_period(1, 200, 3), corvane_period(2, -5, -5));
    // The halves compare as signed numbers: a high half of -1 sorts before 0, although it prints
    // as all f digits.
    expect_less(uuid(-1, 5), uuid(0, 0));
}

// Month 13, day 40 and hour 25 come back unchanged: construction neither rejects nor normalises,
// so range checks are up to the caller.
TEST(value_structures, fields_are_kept_unvalidated) {
    const corvane_date d(12345, 13, 40);
    EXPECT_EQ(d.get_year(), 12345);
    EXPECT_EQ(d.get_month(), 13);
    EXPECT_EQ(d.get_day_of_month(), 40);
    const corvane_time t(25, 61, 62, 2000000000);
    EXPECT_EQ(t.get_hour(), 25);
    EXPECT_EQ(t.get_nano(), 2000000000);
    const corvane_date_time dt(d, t);
    EXPECT_EQ(dt.date().compare(d), 0);
    EXPECT_EQ(dt.time().compare(t), 0);
    EXPECT_EQ(corvane_timestamp(9, 8).get_epoch_second(), 9);
    EXPECT_EQ(corvane_duration(9, 8).get_nano(), 8);
    EXPECT_EQ(corvane_period(1, 2, 3).get_days(), 3);
    EXPECT_EQ(uuid(1, 2).get_least_significant_bits(), 2);
}

std::string print(const uuid& u) {
    std::ostringstream out;
    out << u;
    return out.str();
}

TEST(uuid_print, canonical_lower_case_form) {
    EXPECT_EQ(print(uuid(1, 2)), "00000000-0000-0001-0000-000000000002");
    // Negative halves print as their two's complement bit pattern, padded to sixteen digits each.
    EXPECT_EQ(print(uuid(-1, 0)), "ffffffff-ffff-ffff-0000-000000000000");
    EXPECT_EQ(print(uuid(0x0123456789ABCDEF, static_cast<std::int64_t>(0xFEDCBA9876543210ULL))),
              "01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ(print(uuid()), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(fmt::format("{}", uuid(1, 2)), "00000000-0000-0001-0000-000000000002");
}

TEST(uuid_print, stream_flags_and_fill_are_restored) {
    std::ostringstream out;
    // Each of these settings could spoil the output: upper-case digits, a 0x prefix, or stars and
    // left alignment in place of leading zeros.
    out << std::uppercase << std::showbase << std::left << std::setfill('*');
    const std::ios_base::fmtflags before = out.flags();
    out << uuid(0xAB, 0xCD);
    EXPECT_EQ(out.str(), "00000000-0000-00ab-0000-0000000000cd");
    EXPECT_EQ(out.flags(), before);
    EXPECT_EQ(out.fill(), '*');
    out << std::setw(4) << 7;
    // The UUID takes 36 characters, so the rest is the padded 7. It shows that the caller's fill
    // and alignment still apply to later output.
    EXPECT_EQ(out.str().substr(36), "7***");
}

TEST(bytes_view, construction_conversion_and_order) {
    const std::vector<std::byte> vec{std::byte{0x01}, std::byte{0xFF}};
    const bytes_view from_vec(vec);
    EXPECT_EQ(from_vec.data(), vec.data());
    EXPECT_EQ(from_vec.size(), 2U);
    EXPECT_EQ(static_cast<std::vector<std::byte>>(from_vec), vec);

    // The explicit length keeps the embedded zero byte. Built from the literal alone, the string
    // would end after "ab".
    const std::string text("ab\0c", 4);
    const bytes_view from_text(text);
    EXPECT_EQ(from_text.size(), 4U);
    EXPECT_EQ(static_cast<std::string>(from_text), text);
    EXPECT_EQ(bytes_view(vec.data(), 1).size(), 1U);

    // Bytes order unsigned: 0xFF after 0x01; a prefix comes first.
    EXPECT_LT(bytes_view(vec.data(), 1).compare(from_vec), 0);
    const std::vector<std::byte> high{std::byte{0x80}};
    const std::vector<std::byte> low{std::byte{0x7F}};
    // As signed chars 0x80 would be -128 and sort first, so this fails if the comparison is
    // signed.
    EXPECT_GT(bytes_view(high).compare(bytes_view(low)), 0);
    EXPECT_TRUE(bytes_view(high) == bytes_view(high));
    EXPECT_EQ(from_vec.find(std::byte{0xFF}), 1U);

    const bytes_view none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), nullptr);
    const velmora::value_view null_value;
    // A default value_view is NULL, while a default bytes_view is a present but empty range with a
    // null address.
    EXPECT_FALSE(null_value.has_value());
}

}  // namespace
