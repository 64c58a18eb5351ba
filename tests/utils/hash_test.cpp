/*
 * Checks `calculate_hash` and the MurmurHash3 functions against fixed values, against each other
 * and across start addresses. `calculate_hash` has to agree with `MurmurHash3_x64_128` at seed 0,
 * whose two 64-bit words become the two members of a `block_hash` in order. The verification
 * values then tie the three MurmurHash3 variants to the reference algorithm.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "utils/hash.h"
#include "utils/murmur_hash3.h"

namespace {

using velmora::utils::block_hash;
using velmora::utils::calculate_hash;

block_hash hash_of(std::string_view text) {
    return calculate_hash(reinterpret_cast<const std::byte*>(text.data()), text.size());
}

TEST(hash, known_values) {
    EXPECT_EQ(hash_of(""), (block_hash{0, 0}));
    EXPECT_EQ(velmora::utils::empty_hash, (block_hash{0, 0}));
    EXPECT_EQ(hash_of("The quick brown fox jumps over the lazy dog"),
              (block_hash{0xe34bbc7bbc071b6cULL, 0x7a433ca9c49a9347ULL}));
}

TEST(hash, owning_pointer_and_published_signature_agree) {
    constexpr size_t n = 1000;
    auto data = std::make_unique<std::byte[]>(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<std::byte>(i * 17);
    }
    // The x64 variant works in 16-byte blocks: 15 is all tail, 16 one block with no tail, 17 a
    // block and one byte over, and 1000 is 62 blocks and 8 bytes.
    for (size_t length : {size_t{0}, size_t{15}, size_t{16}, size_t{17}, n}) {
        uint64_t published[2];
        MurmurHash3_x64_128(data.get(), static_cast<int>(length), 0, published);
        const block_hash expected{published[0], published[1]};
        EXPECT_EQ(calculate_hash(data, length), expected) << length;
        EXPECT_EQ(calculate_hash(data.get(), length), expected) << length;
    }
}

// SMHasher's verification: hash the keys {}, {0}, {0, 1}, ... {0..254} with
// seed 256 - length, hash the concatenated outputs with seed 0 and take the
// first four bytes little-endian. It covers every tail length.
TEST(hash, smhasher_verification_values) {
    using hash_fn = void (*)(const void*, int, uint32_t, void*);
    struct case_t {
        const char* name;
        hash_fn fn;
        size_t hash_bytes;
        uint32_t verification;
    };
    const case_t cases[] = {
        {"x86_32", MurmurHash3_x86_32, 4, 0xB0F57EE3},
        {"x86_128", MurmurHash3_x86_128, 16, 0xB3ECE62A},
        {"x64_128", MurmurHash3_x64_128, 16, 0x6384BA69},
    };
    for (const auto& c : cases) {
        uint8_t key[256];
        std::vector<uint8_t> hashes(c.hash_bytes * 256);
        for (int i = 0; i < 256; ++i) {
            key[i] = static_cast<uint8_t>(i);
            // Hashes `i` bytes, so the `key[i]` just set joins in only on the next pass. The first
            // pass takes an empty key with seed 256, the last 255 bytes with seed 1.
            c.fn(key, i, static_cast<uint32_t>(256 - i), &hashes[static_cast<size_t>(i) * c.hash_bytes]);
        }
        std::vector<uint8_t> final_hash(c.hash_bytes);
        c.fn(hashes.data(), static_cast<int>(hashes.size()), 0, final_hash.data());
        // Put together by shifts, so the value doesn't depend on the byte order of the machine.
        const uint32_t verification = static_cast<uint32_t>(final_hash[0]) | static_cast<uint32_t>(final_hash[1]) << 8 |
                                      static_cast<uint32_t>(final_hash[2]) << 16 |
                                      static_cast<uint32_t>(final_hash[3]) << 24;
        EXPECT_EQ(verification, c.verification) << c.name;
    }
}

// The 64-bit core reads through memcpy, so any start address gives the same hash.
TEST(hash, unaligned_input) {
    std::vector<std::byte> buffer(300);
    for (size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = static_cast<std::byte>(i * 29 + 3);
    }
    const block_hash aligned = calculate_hash(buffer.data(), 200);
    // Offsets 1 to 15 reach every other position within a 16-byte block; the furthest copy ends at
    // byte 215 of 300.
    for (size_t offset = 1; offset < 16; ++offset) {
        std::vector<std::byte> shifted(buffer.size());
        std::memcpy(shifted.data() + offset, buffer.data(), 200);
        EXPECT_EQ(calculate_hash(shifted.data() + offset, 200), aligned) << offset;
    }
}

}  // namespace
