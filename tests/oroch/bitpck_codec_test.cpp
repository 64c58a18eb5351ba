/*
 * Tests of packing integers at a fixed bit width into 16-byte blocks, where a value may cross the
 * two 64-bit words but not the end of a block. Exact words pin down the layout, and round trips
 * cover each width of the 8-bit to 64-bit types, with and without an origin. Encode and decode
 * move the buffer pointer they are given, so the tests also check where it ends. The last tests
 * cover padding bits and rejected input.
 */
#include "oroch/bitpck_codec.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "oroch/bitfor_codec.h"
#include "utils/exceptions.h"

namespace {

using oroch::bitpck_codec;

TEST(bitpck_codec, block_sizes) {
    // Capacity is 128 / nbits rounded down, and space counts whole blocks: 129 values of 8 bits at
    // 16 per block need nine blocks, 144 bytes.
    EXPECT_EQ(bitpck_codec<int64_t>::capacity(1), 128u);
    EXPECT_EQ(bitpck_codec<int64_t>::capacity(3), 42u);
    EXPECT_EQ(bitpck_codec<int64_t>::capacity(43), 2u);
    EXPECT_EQ(bitpck_codec<int64_t>::capacity(64), 2u);
    EXPECT_EQ(bitpck_codec<int64_t>::space(0, 3), 0u);
    EXPECT_EQ(bitpck_codec<int64_t>::space(42, 3), 16u);
    EXPECT_EQ(bitpck_codec<int64_t>::space(43, 3), 32u);
    EXPECT_EQ(bitpck_codec<int8_t>::space(129, 8), 144u);
}

// Zigzag codes of 3 bits: 42 values per block, value 21 at bits 63..65.
TEST(bitpck_codec, three_bit_layout_straddles_the_words) {
    std::vector<int64_t> values(42, 0);
    values[21] = -4;  // zigzag 7: all three bits set
    values[41] = 3;   // zigzag 6, the last value: bits 123..125
    std::vector<std::byte> out(16);
    std::byte* dst = out.data();
    bitpck_codec<int64_t>::encode(dst, values.data(), values.data() + values.size(), 3);
    ASSERT_EQ(dst, out.data() + 16);
    uint64_t words[2];
    std::memcpy(words, out.data(), 16);
    // The lowest bit of value 21 is bit 63, and its upper two bits give the 3 in the next word.
    // The 42 values use 126 bits, so the top two bits stay zero.
    EXPECT_EQ(words[0], uint64_t{1} << 63);
    EXPECT_EQ(words[1], (uint64_t{3}) | (uint64_t{6} << (123 - 64)));

    std::vector<int64_t> back(42);
    const std::byte* src = out.data();
    bitpck_codec<int64_t>::decode(back.data(), back.data() + 42, src, out.data() + 16, 3);
    EXPECT_EQ(back, values);
    EXPECT_EQ(src, out.data() + 16);
}

// Every width of every value type, over counts that end inside, at and just
// after a block, with values using all nbits bits.
template <typename T>
void round_trip_every_width() {
    using U = std::make_unsigned_t<T>;
    constexpr unsigned NBITS = sizeof(T) * 8;
    std::mt19937_64 rng(NBITS);
    for (unsigned nbits = 1; nbits <= NBITS; ++nbits) {
        const size_t capacity = bitpck_codec<T>::capacity(nbits);
        // The smallest capacity is 2, at 64 bits, so capacity - 1 is never 0 and values[0] exists.
        for (size_t count : {size_t{1}, capacity - 1, capacity, capacity + 1, 3 * capacity + 2}) {
            SCOPED_TRACE(testing::Message() << NBITS << "-bit values at " << nbits << " bits, count " << count);
            // A shift by the full width of a 32-bit or 64-bit type is undefined, so that width
            // takes all ones directly; 3 bits give 7.
            const U mask = nbits == NBITS ? U(~U{0}) : U((U{1} << nbits) - 1);
            std::vector<T> values(count);
            for (auto& v : values) {
                v = static_cast<T>(static_cast<U>(rng()) & mask);
            }
            // Random values might all have a clear top bit, so the first is made to need the full
            // width.
            values[0] = static_cast<T>(mask);
            const T origin = static_cast<T>(rng());
            std::vector<T> shifted(count);
            for (size_t i = 0; i < count; ++i) {
                // The sum is taken unsigned because it may wrap, and signed overflow is undefined.
                // For int8_t, 100 + 100 becomes -56, and taking the origin off modulo 256 gives
                // 100 again, which still fits 7 bits.
                shifted[i] = static_cast<T>(static_cast<U>(static_cast<U>(values[i]) + static_cast<U>(origin)));
            }

            const size_t space = bitpck_codec<T>::space(count, nbits);
            std::vector<std::byte> out(space);
            std::byte* dst = out.data();
            oroch::bitfor_codec<T>::encode(dst, shifted.data(), shifted.data() + count, origin, nbits);
            ASSERT_EQ(dst, out.data() + space);
            std::vector<T> back(count);
            const std::byte* src = out.data();
            oroch::bitfor_codec<T>::decode(back.data(), back.data() + count, src, out.data() + space, origin, nbits);
            EXPECT_EQ(back, shifted);
            EXPECT_EQ(src, out.data() + space);

            // Unsigned values pack as they are: the lists of patched bit packing.
            std::vector<U> plain(values.begin(), values.end());
            // Count and width are unchanged, so the same buffer fits, but both pointers must go
            // back to its start after the first round trip moved them.
            dst = out.data();
            bitpck_codec<U>::encode(dst, plain.data(), plain.data() + count, nbits);
            std::vector<U> plain_back(count);
            src = out.data();
            bitpck_codec<U>::decode(plain_back.data(), plain_back.data() + count, src, out.data() + space, nbits);
            EXPECT_EQ(plain_back, plain);
        }
    }
}

TEST(bitpck_codec, every_width_round_trips) {
    round_trip_every_width<int8_t>();
    round_trip_every_width<int16_t>();
    round_trip_every_width<int32_t>();
    round_trip_every_width<int64_t>();
}

TEST(bitpck_codec, unused_bits_of_the_last_block_are_zero) {
    const std::vector<int32_t> values(5, -1);
    // The buffer starts as all ones, so the zeros checked below must have been written by the
    // encoder.
    std::vector<std::byte> out(16, std::byte{0xFF});
    std::byte* dst = out.data();
    bitpck_codec<int32_t>::encode(dst, values.data(), values.data() + values.size(), 7);
    uint64_t words[2];
    std::memcpy(words, out.data(), 16);
    // Five zigzag codes of 1 at 7 bits, nothing above them.
    EXPECT_EQ(words[0], uint64_t{0x10204081});
    EXPECT_EQ(words[1], 0u);
}

TEST(bitpck_codec, decoder_checks_width_and_length) {
    std::vector<std::byte> data(31);
    std::vector<int16_t> back(43);
    for (size_t nbits : {size_t{0}, size_t{17}, size_t{255}}) {
        const std::byte* src = data.data();
        // One value needs a single block, for which 31 bytes are enough, so only the width can
        // cause the throw.
        EXPECT_THROW(bitpck_codec<int16_t>::decode(back.data(), back.data() + 1, src, data.data() + 31, nbits),
                     errors::error);
    }
    // 43 values at 3 bits need two blocks: 32 bytes.
    const std::byte* src = data.data();
    EXPECT_THROW(bitpck_codec<int16_t>::decode(back.data(), back.data() + 43, src, data.data() + 31, 3), errors::error);
    // The length is checked before anything is consumed; a decoder that checked block by block
    // would have moved src by 16.
    EXPECT_EQ(src, data.data());
}

}  // namespace
