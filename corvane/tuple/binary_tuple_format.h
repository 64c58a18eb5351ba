// The byte-level pieces of the binary tuple format shared by its writer and its
// reader: the header and escape constants, little-endian integers of 1 to 8
// bytes, and the packed DATE and TIME forms. Stateless; safe from any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>

#include "common/types.h"
#include "corvane/common/temporal.h"

namespace corvane::tuple_format {

constexpr tuple_size_t HEADER_SIZE = 1;
// Bits 0-1 of the header: log2 of the offset entry width.
constexpr std::uint8_t ENTRY_WIDTH_MASK = 0x03;
// Written for an empty variable-length value and in front of one that starts with it.
constexpr std::byte VARLEN_ESCAPE{0x80};

constexpr tuple_size_t DATE_SIZE = 3;
constexpr tuple_size_t TIME_MILLIS_SIZE = 4;
constexpr tuple_size_t TIME_MICROS_SIZE = 5;
constexpr tuple_size_t TIME_NANOS_SIZE = 6;

namespace detail {
template <std::size_t WIDTH>
inline void store_fixed(std::byte* out, std::uint64_t value) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, WIDTH);
    } else {
        for (std::size_t i = 0; i < WIDTH; ++i) {
            out[i] = static_cast<std::byte>(value >> (8 * i));
        }
    }
}

template <std::size_t WIDTH>
inline std::uint64_t load_fixed(const std::byte* in) noexcept {
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, in, WIDTH);
    } else {
        for (std::size_t i = 0; i < WIDTH; ++i) {
            value |= std::uint64_t{static_cast<std::uint8_t>(in[i])} << (8 * i);
        }
    }
    return value;
}
}  // namespace detail

// The low `width` bytes of `value`, least significant first. The common widths
// get fixed-size copies; the packed forms (3, 5, 6 bytes) go byte by byte.
inline void store_le(std::byte* out, std::uint64_t value, std::size_t width) noexcept {
    switch (width) {
        case 1: *out = static_cast<std::byte>(value); return;
        case 2: detail::store_fixed<2>(out, value); return;
        case 4: detail::store_fixed<4>(out, value); return;
        case 8: detail::store_fixed<8>(out, value); return;
        default:
            for (std::size_t i = 0; i < width; ++i) {
                out[i] = static_cast<std::byte>(value >> (8 * i));
            }
    }
}

// `width` bytes, least significant first, as an unsigned number.
inline std::uint64_t load_le(const std::byte* in, std::size_t width) noexcept {
    switch (width) {
        case 1: return static_cast<std::uint8_t>(*in);
        case 2: return detail::load_fixed<2>(in);
        case 4: return detail::load_fixed<4>(in);
        case 8: return detail::load_fixed<8>(in);
        default: {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < width; ++i) {
                value |= std::uint64_t{static_cast<std::uint8_t>(in[i])} << (8 * i);
            }
            return value;
        }
    }
}

// The low `width` bytes of `value` read as a signed number.
inline std::int64_t sign_extend(std::uint64_t value, std::size_t width) noexcept {
    const unsigned shift = static_cast<unsigned>(64 - 8 * width);
    return static_cast<std::int64_t>(value << shift) >> shift;
}

// Day in bits 0-4, month 5-8, year 9-23 as a signed 15-bit number; each field
// is cut to its bits so that no field spills into its neighbour.
inline std::uint32_t pack_date(const corvane_date& date) noexcept {
    return (static_cast<std::uint32_t>(date.get_year()) & 0x7FFF) << 9 |
           (static_cast<std::uint32_t>(date.get_month()) & 0xF) << 5 |
           (static_cast<std::uint32_t>(date.get_day_of_month()) & 0x1F);
}

inline corvane_date unpack_date(std::uint32_t bits) noexcept {
    const auto year = static_cast<std::int32_t>(((bits >> 9) & 0x7FFF) ^ 0x4000) - 0x4000;
    return corvane_date(year, static_cast<std::int8_t>((bits >> 5) & 0xF), static_cast<std::int8_t>(bits & 0x1F));
}

// The three TIME forms differ only in the unit of the fraction of a second:
// nanoseconds in 30 bits (6 bytes), microseconds in 20 (5), milliseconds in 10
// (4); second, minute (6 bits each) and hour (5 bits) follow the fraction.
struct time_form {
    unsigned fraction_bits;
    std::int32_t nanos_per_unit;
};

constexpr time_form time_form_of_size(tuple_size_t size) noexcept {
    if (size == TIME_NANOS_SIZE) {
        return {30, 1};
    }
    if (size == TIME_MICROS_SIZE) {
        return {20, 1000};
    }
    return {10, 1000000};
}

// The shortest form that holds the nanoseconds exactly.
constexpr tuple_size_t time_size(const corvane_time& time) noexcept {
    if (time.get_nano() % 1000 != 0) {
        return TIME_NANOS_SIZE;
    }
    if (time.get_nano() % 1000000 != 0) {
        return TIME_MICROS_SIZE;
    }
    return TIME_MILLIS_SIZE;
}

inline std::uint64_t pack_time(const corvane_time& time, tuple_size_t size) noexcept {
    const time_form form = time_form_of_size(size);
    const std::uint64_t fraction =
        static_cast<std::uint32_t>(time.get_nano() / form.nanos_per_unit) & ((std::uint64_t{1} << form.fraction_bits) - 1);
    return fraction | (std::uint64_t{static_cast<std::uint8_t>(time.get_second())} & 0x3F) << form.fraction_bits |
           (std::uint64_t{static_cast<std::uint8_t>(time.get_minute())} & 0x3F) << (form.fraction_bits + 6) |
           (std::uint64_t{static_cast<std::uint8_t>(time.get_hour())} & 0x1F) << (form.fraction_bits + 12);
}

inline corvane_time unpack_time(std::uint64_t bits, tuple_size_t size) noexcept {
    const time_form form = time_form_of_size(size);
    const auto fraction = static_cast<std::int32_t>(bits & ((std::uint64_t{1} << form.fraction_bits) - 1));
    return corvane_time(static_cast<std::int8_t>((bits >> (form.fraction_bits + 12)) & 0x1F),
                        static_cast<std::int8_t>((bits >> (form.fraction_bits + 6)) & 0x3F),
                        static_cast<std::int8_t>((bits >> form.fraction_bits) & 0x3F), fraction * form.nanos_per_unit);
}

// The 6-byte form of a time given in its form of `size` bytes: what packing
// its unpacked value again in 6 bytes gives, without the value structure. The
// fraction in nanoseconds never exceeds its 30 bits.
inline std::uint64_t repack_time(std::uint64_t bits, tuple_size_t size) noexcept {
    const time_form form = time_form_of_size(size);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << form.fraction_bits) - 1);
    const std::uint64_t nanos = fraction * static_cast<std::uint64_t>(form.nanos_per_unit);
    // Second, minute and hour: 6 + 6 + 5 bits after the fraction.
    return nanos | ((bits >> form.fraction_bits) & 0x1FFFF) << time_form_of_size(TIME_NANOS_SIZE).fraction_bits;
}

}  // namespace corvane::tuple_format
