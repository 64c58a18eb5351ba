// Bit-packing kernels: one 128-bit block (two little-endian u64 words, low word
// first) holds floor(128 / nbits) values, value j at bits j*nbits upwards. Every
// shift is a compile-time constant of a kernel instantiated per width and reached
// through a table. The caller has checked sizes and widths. Stateless; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "oroch/integer_traits.h"

namespace oroch::detail {

inline constexpr size_t BLOCK_SIZE = 16;
inline constexpr unsigned BLOCK_NBITS = 128;

template <typename U, unsigned N, bool ZIGZAG>
struct block_kernel {
    static constexpr size_t CAPACITY = BLOCK_NBITS / N;
    static constexpr uint64_t MASK = N == 64 ? ~uint64_t{0} : (uint64_t{1} << N) - 1;
    // Blocks per unrolled step: at least 64 values, so that narrow blocks of wide
    // values do not pay a loop turn each.
    static constexpr size_t STEP_BLOCKS = CAPACITY >= 64 ? 1 : (64 + CAPACITY - 1) / CAPACITY;

    // Packed code -> value: zigzag decoding, or the origin added back.
    static U from_code(U code, U origin) {
        if constexpr (ZIGZAG) {
            return static_cast<U>(static_cast<U>(code >> 1) ^ static_cast<U>(0u - static_cast<U>(code & 1u)));
        } else {
            return static_cast<U>(code + origin);
        }
    }

    // Value -> code before masking: zigzag encoding, or the distance above the origin.
    static U to_code(U value, U origin) {
        if constexpr (ZIGZAG) {
            constexpr unsigned SIGN_SHIFT = integer_traits<U>::NBITS - 1;
            return static_cast<U>(static_cast<U>(value << 1) ^ static_cast<U>(0u - static_cast<U>(value >> SIGN_SHIFT)));
        } else {
            return static_cast<U>(value - origin);
        }
    }

    // A value that straddles the two words is read with one unaligned load when
    // the eight bytes around it lie inside the block.
    template <size_t J>
    static uint64_t extract(const std::byte* block, uint64_t lo, uint64_t hi) {
        constexpr unsigned POS = J * N;
        if constexpr (POS + N <= 64) {
            return (lo >> POS) & MASK;
        } else if constexpr (POS >= 64) {
            return (hi >> (POS - 64)) & MASK;
        } else if constexpr (POS % 8 + N <= 64 && POS / 8 + 8 <= BLOCK_SIZE) {
            uint64_t word;
            std::memcpy(&word, block + POS / 8, sizeof(word));
            return (word >> (POS % 8)) & MASK;
        } else {
            return ((lo >> POS) | (hi << (64 - POS))) & MASK;
        }
    }

    template <size_t J>
    static void insert(uint64_t& lo, uint64_t& hi, uint64_t code) {
        constexpr unsigned POS = J * N;
        if constexpr (POS + N <= 64) {
            lo |= code << POS;
        } else if constexpr (POS >= 64) {
            hi |= code << (POS - 64);
        } else {
            lo |= code << POS;
            hi |= code >> (64 - POS);
        }
    }

    template <size_t... J>
    static void unpack_block(const std::byte* block, uint64_t lo, uint64_t hi, U* dst, U origin,
                             std::index_sequence<J...>) {
        ((dst[J] = from_code(static_cast<U>(extract<J>(block, lo, hi)), origin)), ...);
    }

    template <size_t... J>
    static void pack_block(const U* src, uint64_t& lo, uint64_t& hi, U origin, std::index_sequence<J...>) {
        (insert<J>(lo, hi, static_cast<uint64_t>(to_code(src[J], origin)) & MASK), ...);
    }

    static void unpack_one(const std::byte* src, U* dst, U origin) {
        uint64_t words[2];
        std::memcpy(words, src, BLOCK_SIZE);
        unpack_block(src, words[0], words[1], dst, origin, std::make_index_sequence<CAPACITY>{});
    }

    static void pack_one(const U* src, std::byte* dst, U origin) {
        uint64_t words[2] = {0, 0};
        pack_block(src, words[0], words[1], origin, std::make_index_sequence<CAPACITY>{});
        std::memcpy(dst, words, BLOCK_SIZE);
    }

    template <size_t... B>
    static void unpack_step(const std::byte* src, U* dst, U origin, std::index_sequence<B...>) {
        (unpack_one(src + B * BLOCK_SIZE, dst + B * CAPACITY, origin), ...);
    }

    template <size_t... B>
    static void pack_step(const U* src, std::byte* dst, U origin, std::index_sequence<B...>) {
        (pack_one(src + B * CAPACITY, dst + B * BLOCK_SIZE, origin), ...);
    }

    static void unpack(const std::byte* src, size_t nblocks, U* dst, U origin) {
        size_t b = 0;
        for (; b + STEP_BLOCKS <= nblocks; b += STEP_BLOCKS) {
            unpack_step(src, dst, origin, std::make_index_sequence<STEP_BLOCKS>{});
            src += STEP_BLOCKS * BLOCK_SIZE;
            dst += STEP_BLOCKS * CAPACITY;
        }
        for (; b < nblocks; ++b, src += BLOCK_SIZE, dst += CAPACITY) {
            unpack_one(src, dst, origin);
        }
    }

    static void pack(const U* src, size_t nblocks, std::byte* dst, U origin) {
        size_t b = 0;
        for (; b + STEP_BLOCKS <= nblocks; b += STEP_BLOCKS) {
            pack_step(src, dst, origin, std::make_index_sequence<STEP_BLOCKS>{});
            src += STEP_BLOCKS * CAPACITY;
            dst += STEP_BLOCKS * BLOCK_SIZE;
        }
        for (; b < nblocks; ++b, src += CAPACITY, dst += BLOCK_SIZE) {
            pack_one(src, dst, origin);
        }
    }
};

template <typename U>
using unpack_fn = void (*)(const std::byte*, size_t, U*, U);
template <typename U>
using pack_fn = void (*)(const U*, size_t, std::byte*, U);

template <typename U, bool ZIGZAG, size_t... I>
constexpr std::array<unpack_fn<U>, sizeof...(I)> make_unpack_table(std::index_sequence<I...>) {
    return {&block_kernel<U, I + 1, ZIGZAG>::unpack...};
}

template <typename U, bool ZIGZAG, size_t... I>
constexpr std::array<pack_fn<U>, sizeof...(I)> make_pack_table(std::index_sequence<I...>) {
    return {&block_kernel<U, I + 1, ZIGZAG>::pack...};
}

// Entry nbits - 1 holds the kernel of width nbits, 1 <= nbits <= the width of U.
template <typename U, bool ZIGZAG>
inline constexpr auto UNPACK_TABLE = make_unpack_table<U, ZIGZAG>(std::make_index_sequence<integer_traits<U>::NBITS>{});
template <typename U, bool ZIGZAG>
inline constexpr auto PACK_TABLE = make_pack_table<U, ZIGZAG>(std::make_index_sequence<integer_traits<U>::NBITS>{});

// Unpacks `count` values: whole blocks straight into dst, the last partial block
// through a scratch block.
template <typename U, bool ZIGZAG>
void unpack(const std::byte* src, size_t count, U* dst, unsigned nbits, U origin) {
    const size_t capacity = BLOCK_NBITS / nbits;
    const size_t full = count / capacity;
    const auto kernel = UNPACK_TABLE<U, ZIGZAG>[nbits - 1];
    kernel(src, full, dst, origin);
    const size_t rest = count - full * capacity;
    if (rest != 0) {
        U scratch[BLOCK_NBITS];
        kernel(src + full * BLOCK_SIZE, 1, scratch, origin);
        std::memcpy(dst + full * capacity, scratch, rest * sizeof(U));
    }
}

// Packs `count` values; the bits after the last value of the last block stay 0.
template <typename U, bool ZIGZAG>
void pack(const U* src, size_t count, std::byte* dst, unsigned nbits, U origin) {
    const size_t capacity = BLOCK_NBITS / nbits;
    const size_t full = count / capacity;
    PACK_TABLE<U, ZIGZAG>[nbits - 1](src, full, dst, origin);
    const size_t rest = count - full * capacity;
    if (rest != 0) {
        U codes[BLOCK_NBITS] = {};
        for (size_t i = 0; i < rest; ++i) {
            codes[i] = block_kernel<U, 1, ZIGZAG>::to_code(src[full * capacity + i], origin);
        }
        PACK_TABLE<U, false>[nbits - 1](codes, 1, dst + full * BLOCK_SIZE, 0);
    }
}

}  // namespace oroch::detail
