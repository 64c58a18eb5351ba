// Zigzag mapping of signed values to unsigned ones so that small magnitudes of
// either sign get small codes (0, -1, 1, -2 -> 0, 1, 2, 3); over unsigned types
// it is the identity. Works in the unsigned type only. Stateless; any thread.
#pragma once

#include <type_traits>

#include "oroch/integer_traits.h"

namespace oroch {

template <codec_integer T>
struct zigzag_codec {
    using U = typename integer_traits<T>::unsigned_type;
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;

    static constexpr U encode(T value) {
        const U u = static_cast<U>(value);
        if constexpr (std::is_signed_v<T>) {
            const U sign = static_cast<U>(0u - static_cast<U>(u >> (NBITS - 1)));
            return static_cast<U>(static_cast<U>(u << 1) ^ sign);
        } else {
            return u;
        }
    }

    static constexpr T decode(U code) {
        if constexpr (std::is_signed_v<T>) {
            const U sign = static_cast<U>(0u - static_cast<U>(code & 1u));
            return static_cast<T>(static_cast<U>(static_cast<U>(code >> 1) ^ sign));
        } else {
            return code;
        }
    }
};

}  // namespace oroch
