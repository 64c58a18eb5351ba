#include "utils/crc_simd.h"

#if defined(__x86_64__) && defined(__SSE4_2__)

#include <array>
#include <cstdint>
#include <cstring>

#include <nmmintrin.h>

namespace velmora::utils {

namespace {

// One crc32q has a latency of three cycles but the processor can start one
// per cycle, so long inputs run three independent streams over adjacent
// stripes and join them afterwards. The stripe lengths: long ones for the bulk,
// short ones so that medium inputs still get the parallel loop.
constexpr size_t LONG_STRIPE = 8192;
constexpr size_t SHORT_STRIPE = 256;

// Polynomials mod P in the reflected order of the register: bit 31 is x^0.
constexpr crc32_t X_POW_0 = 0x80000000;

constexpr crc32_t multiply_mod(crc32_t a, crc32_t b) {
    crc32_t product = 0;
    for (crc32_t mask = X_POW_0; mask != 0; mask >>= 1) {
        if ((a & mask) != 0) {
            product ^= b;
        }
        b = (b & 1) != 0 ? (b >> 1) ^ details::CRC32C_POLYNOMIAL : b >> 1;
    }
    return product;
}

// x^(8 n) mod P: feeding n zero bytes to a register multiplies it by this.
constexpr crc32_t x_pow_8n(size_t n) {
    crc32_t result = X_POW_0;
    crc32_t square = X_POW_0 >> 8;
    for (; n != 0; n >>= 1) {
        if ((n & 1) != 0) {
            result = multiply_mod(result, square);
        }
        square = multiply_mod(square, square);
    }
    return result;
}

// Advancing a register over n zero bytes is linear in the register, so it is
// the XOR of the effects of its four bytes, one table each.
struct zeros_shift {
    std::array<std::array<crc32_t, 256>, 4> tables{};

    explicit constexpr zeros_shift(size_t n) {
        const crc32_t factor = x_pow_8n(n);
        for (size_t k = 0; k < 4; ++k) {
            for (crc32_t b = 0; b < 256; ++b) {
                tables[k][b] = multiply_mod(factor, b << (8 * k));
            }
        }
    }

    uint64_t operator()(uint64_t reg) const {
        return tables[0][reg & 0xFF] ^ tables[1][(reg >> 8) & 0xFF] ^ tables[2][(reg >> 16) & 0xFF] ^
               tables[3][(reg >> 24) & 0xFF];
    }
};

constexpr zeros_shift LONG_SHIFT(LONG_STRIPE);
constexpr zeros_shift SHORT_SHIFT(SHORT_STRIPE);

uint64_t load64(const std::byte* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t load32(const std::byte* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint16_t load16(const std::byte* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Runs the three streams over stripes of `stripe` bytes while 3 stripes remain.
// Stream 1 and 2 start from 0; a stream's register then only needs the bytes
// after it appended as zeros to become the register of the whole.
void interleaved(uint64_t& reg, const std::byte*& p, size_t& length, size_t stripe, const zeros_shift& shift) {
    while (length >= 3 * stripe) {
        uint64_t c0 = reg;
        uint64_t c1 = 0;
        uint64_t c2 = 0;
        const std::byte* end = p + stripe;
        do {
            c0 = _mm_crc32_u64(c0, load64(p));
            c1 = _mm_crc32_u64(c1, load64(p + stripe));
            c2 = _mm_crc32_u64(c2, load64(p + 2 * stripe));
            p += 8;
        } while (p != end);
        reg = shift(c0) ^ c1;
        reg = shift(reg) ^ c2;
        p += 2 * stripe;
        length -= 3 * stripe;
    }
}

}  // namespace

crc32_t crc32_simd(const std::byte* data, size_t length) {
    uint64_t reg = 0xFFFFFFFF;
    const std::byte* p = data;

    // Align the 8-byte reads.
    const auto address = reinterpret_cast<uintptr_t>(p);
    if ((address & 1) != 0 && length >= 1) {
        reg = _mm_crc32_u8(static_cast<uint32_t>(reg), static_cast<uint8_t>(*p));
        p += 1;
        length -= 1;
    }
    if ((reinterpret_cast<uintptr_t>(p) & 2) != 0 && length >= 2) {
        reg = _mm_crc32_u16(static_cast<uint32_t>(reg), load16(p));
        p += 2;
        length -= 2;
    }
    if ((reinterpret_cast<uintptr_t>(p) & 4) != 0 && length >= 4) {
        reg = _mm_crc32_u32(static_cast<uint32_t>(reg), load32(p));
        p += 4;
        length -= 4;
    }

    interleaved(reg, p, length, LONG_STRIPE, LONG_SHIFT);
    interleaved(reg, p, length, SHORT_STRIPE, SHORT_SHIFT);

    while (length >= 8) {
        reg = _mm_crc32_u64(reg, load64(p));
        p += 8;
        length -= 8;
    }
    auto reg32 = static_cast<uint32_t>(reg);
    if (length >= 4) {
        reg32 = _mm_crc32_u32(reg32, load32(p));
        p += 4;
        length -= 4;
    }
    if (length >= 2) {
        reg32 = _mm_crc32_u16(reg32, load16(p));
        p += 2;
        length -= 2;
    }
    if (length >= 1) {
        reg32 = _mm_crc32_u8(reg32, static_cast<uint8_t>(*p));
    }
    return ~reg32;
}

}  // namespace velmora::utils

#else

namespace velmora::utils {

crc32_t crc32_simd(const std::byte* data, size_t length) { return crc32(0, data, length); }

}  // namespace velmora::utils

#endif
