/*
 * Encodes a row of values into one compact binary tuple in two passes. In the first, start()
 * resets the state and the gauge functions tell how many bytes each value will take, which adds up
 * to value_area_size. layout() or layout_at() then uses that total to fix the width of the entry
 * table and the start of the value area. In the second, the append functions write the values
 * through next_value, each ending in finish_element(). An append must take exactly the bytes its
 * gauge reported, so the two have to change together.
 */
#include "corvane/tuple/binary_tuple_builder.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "corvane/tuple/binary_tuple_format.h"

namespace corvane {

using namespace tuple_format;

namespace {

constexpr bool fits_int8(std::int64_t value) noexcept { return value >= INT8_MIN && value <= INT8_MAX; }
constexpr bool fits_int16(std::int64_t value) noexcept { return value >= INT16_MIN && value <= INT16_MAX; }
constexpr bool fits_int32(std::int64_t value) noexcept { return value >= INT32_MIN && value <= INT32_MAX; }

// Picks the narrowest of 1, 2, 4 or 8 bytes that keeps the signed value: 127 takes 1, 128 takes 2,
// 40000 takes 4.
constexpr tuple_size_t int_size(std::int64_t value) noexcept {
    if (fits_int8(value)) {
        return 1;
    }
    if (fits_int16(value)) {
        return 2;
    }
    return fits_int32(value) ? 4 : 8;
}

// A double that single precision holds exactly; the range test keeps the
// conversion defined for values beyond the float range.
bool fits_float(double value) noexcept {
    // Infinity skips this test and passes the next one, so it is stored as a float. NaN never
    // equals itself, so it fails the comparison below and keeps all 8 bytes.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        return false;
    }
    return static_cast<double>(static_cast<float>(value)) == value;
}

// Chooses a width that can hold any number up to the size of the value area: 255 fits in 1 byte,
// 256 needs 2, 65536 needs 4.
constexpr tuple_size_t entry_width_for(tuple_size_t value_area_size) noexcept {
    if (value_area_size < 256) {
        return 1;
    }
    return value_area_size < 65536 ? 2 : 4;
}

// The width is 1, 2 or 4, a power of two, so counting trailing zero bits gives its exact
// logarithm: 0, 1 or 2.
constexpr std::uint8_t entry_width_log2(tuple_size_t width) noexcept {
    return static_cast<std::uint8_t>(std::countr_zero(width));
}

// The width of each of the three fields: the narrowest that holds all three.
constexpr tuple_size_t period_field_size(const corvane_period& value) noexcept {
    // One wide field widens all three: 1 year, 200 months, 3 days exceeds 127 in the months, so
    // each field takes 2 bytes and the period 6.
    const std::int32_t y = value.get_years();
    const std::int32_t m = value.get_months();
    const std::int32_t d = value.get_days();
    if (fits_int8(y) && fits_int8(m) && fits_int8(d)) {
        return 1;
    }
    return fits_int16(y) && fits_int16(m) && fits_int16(d) ? 2 : 4;
}

}  // namespace

binary_tuple_builder::binary_tuple_builder(tuple_num_t element_count) : element_count(element_count) {
    if (element_count < 0) {
        throw std::invalid_argument("Negative element count");
    }
}

tuple_size_t binary_tuple_builder::gauge_int16(std::int16_t value) noexcept { return int_size(value); }
tuple_size_t binary_tuple_builder::gauge_int32(std::int32_t value) noexcept { return int_size(value); }
tuple_size_t binary_tuple_builder::gauge_int64(std::int64_t value) noexcept { return int_size(value); }
// 0.5 survives the trip through float and takes 4 bytes; 0.1 does not and takes 8.
tuple_size_t binary_tuple_builder::gauge_double(double value) noexcept { return fits_float(value) ? 4 : 8; }
tuple_size_t binary_tuple_builder::gauge_number(const big_integer& value) noexcept { return value.byte_size(); }
tuple_size_t binary_tuple_builder::gauge_number(const big_decimal& value) noexcept { return value.byte_size(); }
tuple_size_t binary_tuple_builder::gauge_time(const corvane_time& value) noexcept { return time_size(value); }

tuple_size_t binary_tuple_builder::gauge_date_time(const corvane_date_time& value) noexcept {
    return DATE_SIZE + time_size(value.time());
}

// Zero nanoseconds are left out, so the length alone tells whether the 4 extra bytes follow the 8
// bytes of seconds.
tuple_size_t binary_tuple_builder::gauge_timestamp(const corvane_timestamp& value) noexcept {
    return value.get_nano() == 0 ? 8 : 12;
}

tuple_size_t binary_tuple_builder::gauge_duration(const corvane_duration& value) noexcept {
    return value.get_nano() == 0 ? 8 : 12;
}

tuple_size_t binary_tuple_builder::gauge_period(const corvane_period& value) noexcept {
    return 3 * period_field_size(value);
}

// An empty value, or one that begins with the escape byte, gets one extra byte in front. Without
// it an empty value would take no space, and a real leading escape byte could not be told from an
// added one.
tuple_size_t binary_tuple_builder::gauge_varlen(bytes_view value) noexcept {
    const bool escaped = value.empty() || value.front() == VARLEN_ESCAPE;
    return static_cast<tuple_size_t>(value.size()) + (escaped ? 1 : 0);
}

// Makes the builder ready for another tuple with the same element count; the buffer of the
// previous one is left alone until layout().
void binary_tuple_builder::start() noexcept {
    element_index = 0;
    value_area_size = 0;
    entry_size = 0;
}

void binary_tuple_builder::throw_value_area_too_large() {
    throw std::length_error("Binary tuple value area too large");
}

void binary_tuple_builder::claim_varlen(bytes_view value) {
    // Checked before the gauge, whose 32-bit result cannot hold such a length.
    if (value.size() >= MAX_VALUE_AREA) {
        throw_value_area_too_large();
    }
    claim(gauge_varlen(value));
}

// Final only once all values are claimed, since the total also sets the entry width. Three
// elements with 10 value bytes need HEADER_SIZE + 3 * 1 + 10; with 300 value bytes the table
// doubles to 3 * 2.
std::size_t binary_tuple_builder::tuple_size() const noexcept {
    return HEADER_SIZE + static_cast<std::size_t>(element_count) * entry_width_for(value_area_size) +
           value_area_size;
}

void binary_tuple_builder::layout() {
    binary_tuple.assign(tuple_size(), std::byte{0});
    layout_at(binary_tuple.data());
}

// Places the header, the entry table and the value area in that order. The caller must supply at
// least tuple_size() bytes at dest, as nothing here checks the room.
void binary_tuple_builder::layout_at(std::byte* dest) noexcept {
    // Must come before value_base, whose position depends on the entry width.
    entry_size = entry_width_for(value_area_size);
    dest[0] = std::byte{entry_width_log2(entry_size)};
    next_entry = dest + HEADER_SIZE;
    value_base = next_entry + static_cast<std::size_t>(element_count) * entry_size;
    next_value = value_base;
    // The appends count elements again from the first one.
    element_index = 0;
}

void binary_tuple_builder::append_varlen(bytes_view value) noexcept {
    // The same test as in gauge_varlen(); if they differed, the value would not fit the space
    // claimed for it.
    if (value.empty() || value.front() == VARLEN_ESCAPE) {
        *next_value++ = VARLEN_ESCAPE;
    }
    append_bytes(value);
}

void binary_tuple_builder::append_bytes(bytes_view bytes) noexcept {
    // An empty view may carry a null pointer, which memcpy must not receive. The element is still
    // finished, so it keeps its place in the tuple.
    if (!bytes.empty()) {
        std::memcpy(next_value, bytes.data(), bytes.size());
        next_value += bytes.size();
    }
    finish_element();
}

void binary_tuple_builder::append_bool(bool value) noexcept {
    append_le(value ? 1 : 0, 1);
    finish_element();
}

void binary_tuple_builder::append_int8(std::int8_t value) noexcept {
    append_le(static_cast<std::uint64_t>(value), 1);
    finish_element();
}

void binary_tuple_builder::append_int16(std::int16_t value) noexcept {
    // The cast extends the sign, so the low bytes are the right two's complement form at any
    // width: -2 becomes 0xFF...FE and goes out as the single byte FE.
    append_le(static_cast<std::uint64_t>(value), int_size(value));
    finish_element();
}

void binary_tuple_builder::append_int32(std::int32_t value) noexcept {
    append_le(static_cast<std::uint64_t>(value), int_size(value));
    finish_element();
}

void binary_tuple_builder::append_int64(std::int64_t value) noexcept {
    append_le(static_cast<std::uint64_t>(value), int_size(value));
    finish_element();
}

void binary_tuple_builder::append_float(float value) noexcept {
    append_le(std::bit_cast<std::uint32_t>(value), 4);
    finish_element();
}

void binary_tuple_builder::append_double(double value) noexcept {
    // Uses the same test as gauge_double(); the narrowing loses nothing because the value was
    // found to be exact in single precision.
    if (fits_float(value)) {
        append_le(std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4);
    } else {
        append_le(std::bit_cast<std::uint64_t>(value), 8);
    }
    finish_element();
}

// Advances by byte_size(), the same figure gauge_number() reports.
void binary_tuple_builder::append_number(const big_integer& value) {
    value.store_bytes(next_value);
    next_value += value.byte_size();
    finish_element();
}

void binary_tuple_builder::append_number(const big_decimal& value) {
    // A zero goes out with scale 0 whatever scale it has.
    const std::int16_t scale = value.is_zero() ? 0 : value.get_scale();
    // The scale goes ahead of the unscaled value in a fixed 2 bytes, and the cast keeps the bits
    // of a negative scale.
    append_le(static_cast<std::uint16_t>(scale), 2);
    const big_integer& magnitude = value.get_unscaled_value();
    magnitude.store_bytes(next_value);
    next_value += magnitude.byte_size();
    finish_element();
}

// Fixed at 16 bytes, with the most significant half first.
void binary_tuple_builder::append_uuid(const uuid& value) noexcept {
    append_le(static_cast<std::uint64_t>(value.get_most_significant_bits()), 8);
    append_le(static_cast<std::uint64_t>(value.get_least_significant_bits()), 8);
    finish_element();
}

void binary_tuple_builder::append_date(const corvane_date& value) noexcept {
    append_le(pack_date(value), DATE_SIZE);
    finish_element();
}

void binary_tuple_builder::append_time(const corvane_time& value) noexcept {
    const tuple_size_t size = time_size(value);
    append_le(pack_time(value, size), size);
    finish_element();
}

// The date has a fixed size and comes first, so whatever remains of the element is the time.
void binary_tuple_builder::append_date_time(const corvane_date_time& value) noexcept {
    append_le(pack_date(value.date()), DATE_SIZE);
    const tuple_size_t size = time_size(value.time());
    append_le(pack_time(value.time(), size), size);
    finish_element();
}

void binary_tuple_builder::append_timestamp(const corvane_timestamp& value) noexcept {
    append_le(static_cast<std::uint64_t>(value.get_epoch_second()), 8);
    // Must match the condition in gauge_timestamp(), which counted 12 bytes only for non-zero
    // nanoseconds.
    if (value.get_nano() != 0) {
        append_le(static_cast<std::uint32_t>(value.get_nano()), 4);
    }
    finish_element();
}

void binary_tuple_builder::append_duration(const corvane_duration& value) noexcept {
    append_le(static_cast<std::uint64_t>(value.get_seconds()), 8);
    if (value.get_nano() != 0) {
        append_le(static_cast<std::uint32_t>(value.get_nano()), 4);
    }
    finish_element();
}

void binary_tuple_builder::append_period(const corvane_period& value) noexcept {
    // Recomputed from the value, so it agrees with gauge_period(); one common width lets the
    // element's length divided by 3 give the field size.
    const tuple_size_t width = period_field_size(value);
    append_le(static_cast<std::uint32_t>(value.get_years()), width);
    append_le(static_cast<std::uint32_t>(value.get_months()), width);
    append_le(static_cast<std::uint32_t>(value.get_days()), width);
    finish_element();
}

}  // namespace corvane
