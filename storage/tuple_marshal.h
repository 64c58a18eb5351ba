// The engine value encoding of the fixed-size types: marshal writes a value
// structure as its encoded bytes, unmarshal reads it back (little-endian on
// every host; DATE, TIME and DATETIME in the packed 3-, 6- and 9-byte forms;
// TIMESTAMP and DURATION always with their 4 bytes of nanoseconds). The caller
// guarantees ENCODED_SIZE<T> bytes at the pointer, which need no alignment.
// Stateless; safe from any thread.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/identifier.h"
#include "common/types.h"
#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"
#include "corvane/tuple/binary_tuple_format.h"

namespace velmora::storage {

namespace detail {

// Stays dependent on T, so the static_assert in the last branch of marshal and unmarshal fires
// only when a type falls through to it, not when the template itself is parsed.
template <typename T>
inline constexpr bool dependent_false = false;

template <std::unsigned_integral U>
inline void store_uint(std::byte* p, U value) noexcept {
    corvane::tuple_format::store_le(p, value, sizeof(U));
}

template <std::unsigned_integral U>
inline U load_uint(const std::byte* p) noexcept {
    return static_cast<U>(corvane::tuple_format::load_le(p, sizeof(U)));
}

// The cast to the unsigned type of the same width keeps the two's complement bits: an int32_t of
// -2 becomes 0xFFFFFFFE and is stored as FE FF FF FF.
template <std::integral I>
inline void store_int(std::byte* p, I value) noexcept {
    store_uint(p, static_cast<std::make_unsigned_t<I>>(value));
}

// Loads at the width of I, so the top bit is the sign again: the two bytes FF FF give 65535 and
// then -1 for int16_t.
template <std::integral I>
inline I load_int(const std::byte* p) noexcept {
    return static_cast<I>(load_uint<std::make_unsigned_t<I>>(p));
}

}  // namespace detail

// Bytes of the engine encoding of T; the type table's size of its type.
template <typename T>
inline constexpr tuple_size_t ENCODED_SIZE = sizeof(T);
// A class type that marshal accepts needs its own value here, because the primary template would
// give the size of the object in memory, padding included.
template <>
inline constexpr tuple_size_t ENCODED_SIZE<corvane::corvane_date> = 3;
template <>
inline constexpr tuple_size_t ENCODED_SIZE<corvane::corvane_time> = 6;
template <>
inline constexpr tuple_size_t ENCODED_SIZE<corvane::corvane_date_time> = 9;
template <>
inline constexpr tuple_size_t ENCODED_SIZE<corvane::corvane_timestamp> = 12;
template <>
inline constexpr tuple_size_t ENCODED_SIZE<corvane::corvane_duration> = 12;
template <>
inline constexpr tuple_size_t ENCODED_SIZE<corvane::corvane_period> = 12;
template <>
inline constexpr tuple_size_t ENCODED_SIZE<corvane::uuid> = 16;
template <>
inline constexpr tuple_size_t ENCODED_SIZE<table_id_t> = 4;

// The branch is picked at compile time and must write exactly ENCODED_SIZE<T> bytes. A new type
// needs a branch here, its mirror in unmarshal and, if it is a class, its own size above.
template <typename T>
inline void marshal(std::byte* p, const T& value) noexcept {
    namespace tf = corvane::tuple_format;
    // Must come before the integral branch: bool is an integral type too, but std::make_unsigned_t
    // does not accept it.
    if constexpr (std::is_same_v<T, bool>) {
        p[0] = std::byte{value ? std::uint8_t{1} : std::uint8_t{0}};
    } else if constexpr (std::is_integral_v<T>) {
        detail::store_int(p, value);
    } else if constexpr (std::is_same_v<T, float>) {
        // The exact bit pattern is kept, so NaN payloads and the sign of zero survive: -0.0f is
        // stored as 00 00 00 80.
        detail::store_uint(p, std::bit_cast<std::uint32_t>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        detail::store_uint(p, std::bit_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<T, corvane::corvane_date>) {
        tf::store_le(p, tf::pack_date(value), tf::DATE_SIZE);
    } else if constexpr (std::is_same_v<T, corvane::corvane_time>) {
        tf::store_le(p, tf::pack_time(value, tf::TIME_NANOS_SIZE), tf::TIME_NANOS_SIZE);
    } else if constexpr (std::is_same_v<T, corvane::corvane_date_time>) {
        marshal(p, value.date());
        marshal(p + tf::DATE_SIZE, value.time());
    } else if constexpr (std::is_same_v<T, corvane::corvane_timestamp>) {
        // store_int writes as many bytes as the getter's return type has, so the seconds must come
        // as a 64-bit integer to fill the space before offset 8, where unmarshal looks for the
        // nanoseconds.
        detail::store_int(p, value.get_epoch_second());
        detail::store_int(p + 8, value.get_nano());
    } else if constexpr (std::is_same_v<T, corvane::corvane_duration>) {
        detail::store_int(p, value.get_seconds());
        detail::store_int(p + 8, value.get_nano());
    } else if constexpr (std::is_same_v<T, corvane::corvane_period>) {
        detail::store_int(p, value.get_years());
        detail::store_int(p + 4, value.get_months());
        detail::store_int(p + 8, value.get_days());
    } else if constexpr (std::is_same_v<T, corvane::uuid>) {
        // The most significant half comes first, but each half is little-endian, so the bytes do
        // not follow the UUID's text form: a first half of 0x0011223344556677 starts with 77 66.
        detail::store_int(p, value.get_most_significant_bits());
        detail::store_int(p + 8, value.get_least_significant_bits());
    } else if constexpr (std::is_same_v<T, table_id_t>) {
        // Brace initialization rejects narrowing at compile time, so a wider id type could not be
        // cut to 4 bytes unnoticed.
        detail::store_int(p, std::int32_t{value.id()});
    } else {
        static_assert(detail::dependent_false<T>, "no engine encoding for this type");
    }
}

// T cannot be deduced from the pointer, so callers name it, and it must be the type the bytes were
// marshalled from: nothing in them tells one type from another.
template <typename T>
inline T unmarshal(const std::byte* p) noexcept {
    namespace tf = corvane::tuple_format;
    if constexpr (std::is_same_v<T, bool>) {
        return p[0] != std::byte{0};
    } else if constexpr (std::is_integral_v<T>) {
        return detail::load_int<T>(p);
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(detail::load_uint<std::uint32_t>(p));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(detail::load_uint<std::uint64_t>(p));
    } else if constexpr (std::is_same_v<T, corvane::corvane_date>) {
        return tf::unpack_date(static_cast<std::uint32_t>(tf::load_le(p, tf::DATE_SIZE)));
    } else if constexpr (std::is_same_v<T, corvane::corvane_time>) {
        return tf::unpack_time(tf::load_le(p, tf::TIME_NANOS_SIZE), tf::TIME_NANOS_SIZE);
    } else if constexpr (std::is_same_v<T, corvane::corvane_date_time>) {
        return corvane::corvane_date_time(unmarshal<corvane::corvane_date>(p),
                                          unmarshal<corvane::corvane_time>(p + tf::DATE_SIZE));
    } else if constexpr (std::is_same_v<T, corvane::corvane_timestamp>) {
        return corvane::corvane_timestamp(detail::load_int<std::int64_t>(p), detail::load_int<std::int32_t>(p + 8));
    } else if constexpr (std::is_same_v<T, corvane::corvane_duration>) {
        return corvane::corvane_duration(detail::load_int<std::int64_t>(p), detail::load_int<std::int32_t>(p + 8));
    } else if constexpr (std::is_same_v<T, corvane::corvane_period>) {
        return corvane::corvane_period(detail::load_int<std::int32_t>(p), detail::load_int<std::int32_t>(p + 4),
                                       detail::load_int<std::int32_t>(p + 8));
    } else if constexpr (std::is_same_v<T, corvane::uuid>) {
        return corvane::uuid(detail::load_int<std::int64_t>(p), detail::load_int<std::int64_t>(p + 8));
    } else if constexpr (std::is_same_v<T, table_id_t>) {
        return table_id_t(detail::load_int<std::int32_t>(p));
    } else {
        static_assert(detail::dependent_false<T>, "no engine encoding for this type");
    }
}

}  // namespace velmora::storage
