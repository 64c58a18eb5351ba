// NUMBER and DECIMAL byte forms whose values fit 128 bits, handled with native
// integers instead of the big-number library: reading the big-endian two's
// complement, the minimal form's length and bytes, and the order of two
// decimals. Each answer is the one big_integer and big_decimal give for the
// same bytes; where only they can answer (a value beyond 128 bits, a rescale
// past them, bytes they refuse) these give nothing and the caller takes the
// big-number path. Pure functions: safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "corvane/common/big_integer.h"

namespace corvane::small_number {

using value_t = __int128;
using bits_t = unsigned __int128;

// Bytes of the longest minimal form that fits value_t.
inline constexpr std::size_t MAX_SIZE = 16;

// The value of a NUMBER byte form, leading sign-extension bytes ignored (an
// empty form is zero); none when it needs more than 128 bits or is longer
// than big_integer can read.
inline std::optional<value_t> read(const std::byte* data, std::size_t size) noexcept {
    if (size > big_integer::MAX_BYTE_SIZE) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // A leading 0x00 before a clear top bit, or 0xFF before a set one, only
    // repeats the sign.
    while (size > MAX_SIZE && ((bytes[0] == 0x00 && bytes[1] < 0x80) || (bytes[0] == 0xFF && bytes[1] >= 0x80))) {
        ++bytes;
        --size;
    }
    if (size > MAX_SIZE) {
        return std::nullopt;
    }
    if (size == 0) {
        return value_t{0};
    }
    bits_t bits = bytes[0] >= 0x80 ? ~bits_t{0} : bits_t{0};
    for (std::size_t i = 0; i < size; ++i) {
        bits = bits << 8 | bits_t{bytes[i]};
    }
    return static_cast<value_t>(bits);
}

// The length of the minimal form, as big_integer::byte_size: the bits without
// the sign bit, divided by 8, plus 1.
inline std::uint32_t byte_size(value_t value) noexcept {
    // A negative value needs the bits of its complement, -2^k no more than 2^k - 1.
    const bits_t magnitude = value < 0 ? ~static_cast<bits_t>(value) : static_cast<bits_t>(value);
    const auto high = static_cast<std::uint64_t>(magnitude >> 64);
    const auto low = static_cast<std::uint64_t>(magnitude);
    const int bits = high != 0 ? 128 - __builtin_clzll(high) : (low != 0 ? 64 - __builtin_clzll(low) : 0);
    return static_cast<std::uint32_t>(bits / 8 + 1);
}

// Writes the minimal form and returns its length, byte_size(value).
inline std::uint32_t store(value_t value, std::byte* out) noexcept {
    const std::uint32_t size = byte_size(value);
    auto bits = static_cast<bits_t>(value);
    for (std::uint32_t i = size; i-- > 0;) {
        out[i] = static_cast<std::byte>(static_cast<std::uint8_t>(bits));
        bits >>= 8;
    }
    return size;
}

// A DECIMAL: the value magnitude * 10^-scale.
struct decimal {
    std::int16_t scale;
    value_t magnitude;
};

// A DECIMAL byte form (16-bit little-endian scale, then a NUMBER form); none
// when the magnitude does not fit or the scale bytes are missing.
inline std::optional<decimal> read_decimal(const std::byte* data, std::size_t size) noexcept {
    if (size < 2) {
        return std::nullopt;
    }
    const std::optional<value_t> magnitude = read(data + 2, size - 2);
    if (!magnitude) {
        return std::nullopt;
    }
    const auto scale = static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(data[0]) |
                                                  std::to_integer<std::uint16_t>(data[1]) << 8);
    return decimal{static_cast<std::int16_t>(scale), *magnitude};
}

// 10^0 to 10^38, the largest power of ten below 2^127.
inline constexpr std::array<value_t, 39> POWERS_OF_TEN = [] {
    std::array<value_t, 39> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] * 10;
    }
    return powers;
}();

inline int compare_values(value_t a, value_t b) noexcept { return (b < a) - (a < b); }

// -1, 0 or 1 by the exact values, as big_decimal::compare; none when the
// smaller-scale magnitude cannot be brought to the larger scale in 128 bits.
inline std::optional<int> compare(const decimal& a, const decimal& b) noexcept {
    const int sign_a = compare_values(a.magnitude, 0);
    const int sign_b = compare_values(b.magnitude, 0);
    if (sign_a != sign_b || sign_a == 0) {
        return compare_values(sign_a, sign_b);
    }
    if (a.scale == b.scale) {
        return compare_values(a.magnitude, b.magnitude);
    }
    const bool a_coarser = a.scale < b.scale;
    const int gap = a_coarser ? b.scale - a.scale : a.scale - b.scale;
    if (gap >= static_cast<int>(POWERS_OF_TEN.size())) {
        return std::nullopt;
    }
    value_t rescaled;
    if (__builtin_mul_overflow(a_coarser ? a.magnitude : b.magnitude, POWERS_OF_TEN[gap], &rescaled)) {
        return std::nullopt;
    }
    return a_coarser ? compare_values(rescaled, b.magnitude) : compare_values(a.magnitude, rescaled);
}

}  // namespace corvane::small_number
