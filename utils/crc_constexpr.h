// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78) by table lookup, one
// byte per step, usable in constant expressions. This is the portable form and
// the reference for the processor-instruction form; both give the same values.
// Pure functions over constant tables: safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::utils {

using crc32_t = uint32_t;

namespace details {

inline constexpr crc32_t CRC32C_POLYNOMIAL = 0x82F63B78;

constexpr std::array<crc32_t, 256> make_crc32_table() {
    std::array<crc32_t, 256> table{};
    for (crc32_t i = 0; i < 256; ++i) {
        crc32_t reg = i;
        for (int round = 0; round < 8; ++round) {
            reg = (reg & 1) != 0 ? (reg >> 1) ^ CRC32C_POLYNOMIAL : reg >> 1;
        }
        table[i] = reg;
    }
    return table;
}

inline constexpr std::array<crc32_t, 256> crc32_table = make_crc32_table();

}  // namespace details

// Continues the CRC-32C `state` (0 to start) over `length` more bytes:
// crc32(crc32(0, a), b) is the CRC-32C of a followed by b.
constexpr crc32_t crc32(crc32_t state, const std::byte* s, size_t length) {
    crc32_t reg = ~state;
    for (size_t i = 0; i < length; ++i) {
        reg = details::crc32_table[(reg ^ static_cast<crc32_t>(s[i])) & 0xFF] ^ (reg >> 8);
    }
    return ~reg;
}

}  // namespace velmora::utils
