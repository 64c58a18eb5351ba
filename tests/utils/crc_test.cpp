/*
 * Checks two implementations of CRC-32C, one driven by a table and one by instructions, against
 * known values and against each other. The table itself is verified at compile time through
 * crc_of. The table form is also tested for continuing from an earlier result, and it then serves
 * as the reference for the instruction form over many lengths and alignments.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "utils/crc_constexpr.h"
#include "utils/crc_simd.h"

namespace {

using velmora::utils::crc32;
using velmora::utils::crc32_simd;
using velmora::utils::crc32_t;

std::vector<std::byte> bytes_of(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return {p, p + text.size()};
}

std::vector<std::byte> filled(size_t n, uint8_t value) { return std::vector<std::byte>(n, std::byte{value}); }

std::vector<std::byte> counting(size_t n, uint8_t start = 0) {
    std::vector<std::byte> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::byte>(start + i);
    }
    return v;
}

// Starts from all ones and inverts at the end, so empty text gives 0. Being constexpr, it lets a
// wrong table stop the build.
constexpr crc32_t crc_of(std::string_view text) {
    crc32_t reg = ~crc32_t{0};
    for (char c : text) {
        reg = velmora::utils::details::crc32_table[(reg ^ static_cast<uint8_t>(c)) & 0xFF] ^ (reg >> 8);
    }
    return ~reg;
}

static_assert(velmora::utils::details::crc32_table[1] == 0xF26B8303);
static_assert(crc_of("123456789") == 0xE3069283);

TEST(crc32c, known_values) {
    struct case_t {
        const char* name;
        std::vector<std::byte> data;
        crc32_t crc;
    };
    const case_t cases[] = {
        {"check string", bytes_of("123456789"), 0xE3069283},
        {"empty", {}, 0},
        {"32 zero bytes", filled(32, 0x00), 0x8A9136AA},
        {"32 bytes 0xFF", filled(32, 0xFF), 0x62A8AB43},
        {"bytes 0..31", counting(32), 0x46DD794E},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc32(0, c.data.data(), c.data.size()), c.crc) << c.name;
        EXPECT_EQ(crc32_simd(c.data.data(), c.data.size()), c.crc) << c.name;
    }
}

TEST(crc32c, table_form_chains) {
    const auto data = counting(1000, 7);
    const crc32_t whole = crc32(0, data.data(), data.size());
    for (size_t split : {size_t{0}, size_t{1}, size_t{3}, size_t{500}, size_t{999}, size_t{1000}}) {
        const crc32_t first = crc32(0, data.data(), split);
        // The CRC of the first part is the starting value for the second. Splits at 0 and 1000
        // leave one part empty, which must pass the value through unchanged.
        EXPECT_EQ(crc32(first, data.data() + split, data.size() - split), whole) << split;
    }
}

// Lengths and start offsets that reach every alignment step, the tail steps,
// and both the long and the short stripes of the interleaved loop.
TEST(crc32c, instruction_form_matches_table_form) {
    // Aligned to 64, so offset is the true misalignment; the 8 spare bytes keep offset 7 plus
    // 65536 in bounds.
    alignas(64) static std::byte buffer[65536 + 8];
    for (size_t i = 0; i < sizeof buffer; ++i) {
        // The i >> 8 term makes neighbouring 256-byte blocks differ, so mixing up their order
        // changes the result.
        buffer[i] = static_cast<std::byte>((i * 131 + (i >> 8) * 7) & 0xFF);
    }
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length <= 200; ++length) {
            ASSERT_EQ(crc32_simd(buffer + offset, length), crc32(0, buffer + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
    // Lengths just below, at and above three blocks of 256 and of 8192. 3 * 8192 * 2 + 3 * 256 +
    // 77 = 49997 leaves work for both stripe sizes and a tail.
    const size_t long_lengths[] = {3 * 256 - 1, 3 * 256,  3 * 256 + 1, 3 * 256 * 2 + 13, 3 * 8192 - 8,
                                   3 * 8192,    3 * 8192 + 5, 3 * 8192 * 2 + 3 * 256 + 77, 65536};
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length : long_lengths) {
            ASSERT_EQ(crc32_simd(buffer + offset, length), crc32(0, buffer + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

}  // namespace
