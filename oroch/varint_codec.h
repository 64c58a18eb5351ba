// Variable-length integers (LEB128): 7 bits per byte, least significant group
// first, bit 7 set on every byte but the last. The writer always writes the
// shortest form; the reader accepts only that form, within the end of its input
// and the width of the type, so a value's bytes are exactly its `value_space`.
// Stateless; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "oroch/decode_error.h"
#include "oroch/integer_traits.h"

namespace oroch {

template <codec_integer T>
struct varint_codec {
    using U = typename integer_traits<T>::unsigned_type;
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;
    // The longest form of a W-bit value: ceil(W / 7) bytes.
    static constexpr size_t MAX_BYTES = (NBITS + 6) / 7;

    static constexpr size_t nbits_space(unsigned nbits) { return (nbits + 6) / 7; }

    // nbits_space by table, for the size passes over whole runs: a load is cheaper
    // than the division, and keeps the compiler from emulating bit counts in vectors.
    static constexpr std::array<uint8_t, 65> NBITS_SPACE = [] {
        std::array<uint8_t, 65> table{};
        for (unsigned b = 0; b <= 64; ++b) {
            table[b] = static_cast<uint8_t>((b + 6) / 7);
        }
        return table;
    }();

    static constexpr size_t value_space(U value) {
        return value == 0 ? 1 : nbits_space(integer_traits<T>::usedcount(value));
    }

    static void encode(std::byte*& dst, U value) {
        while (value >= 0x80) {
            *dst++ = static_cast<std::byte>(static_cast<uint8_t>(value) | 0x80u);
            value = static_cast<U>(value >> 7);
        }
        *dst++ = static_cast<std::byte>(value);
    }

    static U decode(const std::byte*& src, const std::byte* end) {
        uint64_t result = 0;
        for (unsigned i = 0; i < MAX_BYTES; ++i) {
            if (src == end) {
                decode_error("variable-length integer runs past the end of the data");
            }
            const auto byte = static_cast<uint8_t>(*src++);
            const uint64_t group = byte & 0x7Fu;
            const unsigned shift = i * 7;
            if (shift + 7 > NBITS && (group >> (NBITS - shift)) != 0) {
                decode_error("variable-length integer exceeds the value width");
            }
            result |= group << shift;
            if ((byte & 0x80u) == 0) {
                if (byte == 0 && i != 0) {
                    decode_error("variable-length integer not in its shortest form");
                }
                return static_cast<U>(result);
            }
        }
        decode_error("variable-length integer longer than its width allows");
    }
};

}  // namespace oroch
