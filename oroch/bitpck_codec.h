// Bit packing of zigzag codes at a fixed width (identity codes over unsigned
// types), in 16-byte blocks of floor(128 / nbits) values. Sizes are closed-form;
// the decoder checks the width and that the data holds every block before it
// reads. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "oroch/bitpck_kernels.h"
#include "oroch/decode_error.h"
#include "oroch/integer_traits.h"

namespace oroch {

template <codec_integer T>
struct bitpck_codec {
    using U = typename integer_traits<T>::unsigned_type;
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;
    static constexpr bool ZIGZAG = std::is_signed_v<T>;

    static constexpr size_t block_size = detail::BLOCK_SIZE;
    static constexpr unsigned block_nbits = detail::BLOCK_NBITS;

    static constexpr size_t capacity(unsigned nbits) { return block_nbits / nbits; }

    static constexpr size_t block_number(size_t count, unsigned nbits) {
        const size_t per_block = capacity(nbits);
        return count / per_block + (count % per_block != 0 ? 1 : 0);
    }

    static constexpr size_t space(size_t count, unsigned nbits) { return block_size * block_number(count, nbits); }

    // Fails on a width that no value of T can have been packed at.
    static void check_nbits(size_t nbits) {
        if (nbits == 0 || nbits > NBITS) {
            decode_error("bit width " + std::to_string(nbits) + " outside 1.." + std::to_string(NBITS));
        }
    }

    // Fails unless [src, end) holds the blocks of `count` values.
    static void check_space(const std::byte* src, const std::byte* end, size_t count, unsigned nbits) {
        if (static_cast<size_t>(end - src) < space(count, nbits)) {
            decode_error("data shorter than its bit-packed size");
        }
    }

    static void encode(std::byte*& dst, const T* begin, const T* end, unsigned nbits) {
        const auto count = static_cast<size_t>(end - begin);
        detail::pack<U, ZIGZAG>(reinterpret_cast<const U*>(begin), count, dst, nbits, 0);
        dst += space(count, nbits);
    }

    static void decode(T* dst, T* end, const std::byte*& src, const std::byte* src_end, size_t nbits) {
        check_nbits(nbits);
        const auto count = static_cast<size_t>(end - dst);
        const auto width = static_cast<unsigned>(nbits);
        check_space(src, src_end, count, width);
        detail::unpack<U, ZIGZAG>(src, count, reinterpret_cast<U*>(dst), width, 0);
        src += space(count, width);
    }
};

}  // namespace oroch
