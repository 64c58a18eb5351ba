// Width facts of the value types the integer codecs handle: the unsigned
// counterpart in which all value arithmetic is done (no signed overflow), the
// width in bits and the number of significant bits. Stateless; any thread.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace oroch {

static_assert(std::endian::native == std::endian::little, "the codecs read and write little-endian words in place");

template <typename T>
concept codec_integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8;

template <codec_integer T>
struct integer_traits {
    // Every mapping and sum over values of T is done in this type.
    using unsigned_type = std::make_unsigned_t<T>;

    static constexpr unsigned NBITS = sizeof(T) * CHAR_BIT;

    // Significant bits of an unsigned value, 0 for 0.
    static constexpr unsigned usedcount(unsigned_type v) { return static_cast<unsigned>(std::bit_width(v)); }
};

}  // namespace oroch
