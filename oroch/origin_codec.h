// Origin mapping: a value as its distance above a reference value, modulo 2^W,
// so that a run of values close to its minimum becomes a run of small unsigned
// numbers. Works in the unsigned type only. Stateless; any thread.
#pragma once

#include "oroch/integer_traits.h"

namespace oroch {

template <codec_integer T>
struct origin_codec {
    using U = typename integer_traits<T>::unsigned_type;

    static constexpr U encode(T value, T origin) { return static_cast<U>(static_cast<U>(value) - static_cast<U>(origin)); }

    static constexpr T decode(U offset, T origin) { return static_cast<T>(static_cast<U>(offset + static_cast<U>(origin))); }
};

}  // namespace oroch
