// Bit packing of distances above an origin (frame of reference) at a fixed
// width, in the blocks of `bitpck_codec`. The decoder checks the width and the
// data length before it reads. Stateless; any thread.
#pragma once

#include <cstddef>

#include "oroch/bitpck_codec.h"
#include "oroch/bitpck_kernels.h"
#include "oroch/integer_traits.h"

namespace oroch {

template <codec_integer T>
struct bitfor_codec {
    using U = typename integer_traits<T>::unsigned_type;
    using packing = bitpck_codec<T>;

    static void encode(std::byte*& dst, const T* begin, const T* end, T origin, unsigned nbits) {
        const auto count = static_cast<size_t>(end - begin);
        detail::pack<U, false>(reinterpret_cast<const U*>(begin), count, dst, nbits, static_cast<U>(origin));
        dst += packing::space(count, nbits);
    }

    static void decode(T* dst, T* end, const std::byte*& src, const std::byte* src_end, T origin, size_t nbits) {
        packing::check_nbits(nbits);
        const auto count = static_cast<size_t>(end - dst);
        const auto width = static_cast<unsigned>(nbits);
        packing::check_space(src, src_end, count, width);
        detail::unpack<U, false>(src, count, reinterpret_cast<U*>(dst), width, static_cast<U>(origin));
        src += packing::space(count, width);
    }
};

}  // namespace oroch
