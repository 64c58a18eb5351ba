/*
 * Pins down the choice of encoding, its cost and some exact bytes for small runs whose sizes can
 * be worked out by hand. Most tests let encode_block choose and encode, then read the filled
 * metadata and decode the block again; choose stops after the choice. The rest call the basic
 * layer directly, where statistics are collected from the run before select_basic uses them. Costs
 * count metadata and data but not the encoding byte or the padding.
 */
#include "oroch/integer_codec.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/oroch/codec_block.h"
#include "tests/support/byte_literals.h"

namespace {

using oroch::encoding_t;
using oroch_test::decode_block;
using oroch_test::encode_block;

using velmora::test::bytes_of;

template <typename T>
oroch::encoding_metadata<T> choose(const std::vector<T>& values) {
    oroch::encoding_metadata<T> meta;
    oroch::integer_codec<T>::select(meta, values.data(), values.data() + values.size());
    return meta;
}

// An empty run has no minimum to store as an origin, so it takes the plain form with nothing after
// the encoding byte.
TEST(integer_codec, no_values_are_normal_and_empty) {
    const auto meta = choose(std::vector<int64_t>{});
    EXPECT_EQ(meta.value_desc.encoding, encoding_t::normal);
    EXPECT_EQ(meta.metaspace(), 0u);
    EXPECT_EQ(meta.dataspace(), 0u);
}

TEST(integer_codec, eight_equal_values_are_naught_in_eight_bytes) {
    const std::vector<int64_t> values(8, 5);
    oroch::encoding_metadata<int64_t> meta;
    const auto block = encode_block(values, meta);
    EXPECT_EQ(meta.value_desc.encoding, encoding_t::naught);
    EXPECT_EQ(meta.value_desc.origin, 5);
    // The origin 5 is stored as its zigzag form 10, and zeros pad the two bytes to 8. No data
    // follows, so the decoder relies on the count it is given.
    EXPECT_EQ(block, bytes_of({0x00, 0x0A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(decode_block<int64_t>(block, 8), values);
}

TEST(integer_codec, small_mixed_signs_choose_varint) {
    const std::vector<int32_t> values{1, -1, 2};
    oroch::encoding_metadata<int32_t> meta;
    const auto block = encode_block(values, meta);
    EXPECT_EQ(meta.value_desc.encoding, encoding_t::varint);
    EXPECT_EQ(meta.dataspace(), 3u);
    // The lone encoding byte is padded to 8 before the data. The values 1, -1, 2 become the zigzag
    // bytes 2, 1, 4.
    EXPECT_EQ(block, bytes_of({0x02, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x04}));
    EXPECT_EQ(decode_block<int32_t>(block, 3), values);
}

TEST(integer_codec, candidate_costs_of_small_mixed_signs) {
    const std::vector<int32_t> values{1, -1, 2};
    oroch::integer_stats<int32_t> stats;
    stats.collect(values.data(), values.data() + values.size());
    oroch::detail::encoding_descriptor<int32_t> desc;
    oroch::integer_codec<int32_t>::select_basic(desc, stats, values.data(), values.data() + values.size());
    EXPECT_EQ(desc.encoding, encoding_t::varint);
    // Three one-byte varints. varfor needs one more byte for its origin -1, and the plain form
    // takes 12.
    EXPECT_EQ(desc.cost(), 3u);
    // bitpck at 3 bits: 16 + 1; bitfor at 2 bits: 16 + 2.
    EXPECT_EQ(oroch::bitpck_codec<int32_t>::space(3, 3) + 1, 17u);
}

TEST(integer_codec, zero_to_seven_choose_varint_in_eight_bytes) {
    const std::vector<int64_t> values{0, 1, 2, 3, 4, 5, 6, 7};
    const auto meta = choose(values);
    EXPECT_EQ(meta.value_desc.encoding, encoding_t::varint);
    // The zigzag forms reach 14, one byte each. varfor would add an origin byte, and a packed form
    // takes a 16-byte block even for 8 values.
    EXPECT_EQ(meta.dataspace(), 8u);
    EXPECT_EQ(meta.metaspace(), 0u);
    EXPECT_EQ(decode_block<int64_t>(encode_block(values), values.size()), values);
}

// Each row: values whose choice is known, the encoding chosen and its cost.
struct choice_case {
    const char* name;
    std::vector<int64_t> values;
    encoding_t encoding;
    size_t cost;
};

TEST(integer_codec, choice_table) {
    // Full-range random values: about 9.5 bytes each as variable-length integers.
    std::vector<int64_t> wide;
    // The fixed start makes the 16 values the same on each run. Packing is no help at this width:
    // two values fill a block, so bitpck takes the same 128 bytes plus its width byte.
    uint64_t state = 42;
    for (int i = 0; i < 16; ++i) {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        wide.push_back(static_cast<int64_t>(z ^ (z >> 31)));
    }
    std::vector<int64_t> framed(64);
    for (size_t i = 0; i < framed.size(); ++i) {
        // The large base makes plain varints long, while the offsets 0 to 7 fit in 3 bits. varfor
        // would spend a byte on each offset, 64 + 6 = 70.
        framed[i] = 1'000'000'000'000 + static_cast<int64_t>(i % 8);
    }
    std::vector<int64_t> packed(64);
    for (size_t i = 0; i < packed.size(); ++i) {
        // bitfor also needs 4 bits for the offsets 0 to 15, but it stores the origin -8 as well
        // and loses by one byte, 34 to 33.
        packed[i] = static_cast<int64_t>(i % 16) - 8;
    }
    const std::vector<choice_case> cases{
        // normal 16, bitpck and bitfor 17, varint 10 + 1.
        {"the minimum and zero are varint", {std::numeric_limits<int64_t>::min(), 0}, encoding_t::varint, 11},
        {"wide spread stays normal", wide, encoding_t::normal, 128},
        // bitfor: 3 bits, 64 values in 2 blocks = 32 bytes, origin takes 6 bytes + nbits 1.
        {"large base small range is bitfor", framed, encoding_t::bitfor, 32 + 7},
        // zigzag of -8..7 needs 4 bits: 64 values in 2 blocks + nbits byte.
        {"small signed values are bitpck", packed, encoding_t::bitpck, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oroch::encoding_metadata<int64_t> meta;
        // Besides filling meta for the checks below, this throws if the encoder writes more or
        // less than the stated sizes.
        const auto block = encode_block(c.values, meta);
        EXPECT_EQ(meta.value_desc.encoding, c.encoding);
        EXPECT_EQ(meta.value_desc.cost(), c.cost);
        EXPECT_EQ(decode_block<int64_t>(block, c.values.size()), c.values);
    }
}

TEST(integer_codec, tie_keeps_the_earlier_candidate) {
    // The held candidate costs 16 + 1 = 17. An offer of 17 leaves it in place, and one of 16
    // replaces it.
    oroch::detail::encoding_descriptor<int32_t> desc{encoding_t::bitpck, 16, 1, 0, 3};
    oroch::integer_codec<int32_t>::compare(desc, encoding_t::varint, 0, 17, 0, 0);
    EXPECT_EQ(desc.encoding, encoding_t::bitpck);
    oroch::integer_codec<int32_t>::compare(desc, encoding_t::varint, 0, 16, 0, 0);
    EXPECT_EQ(desc.encoding, encoding_t::varint);
}

TEST(integer_codec, int8_full_span_never_chooses_bitfor) {
    std::vector<int8_t> values;
    // The counter is an int because an int8_t could not go past 127 to end the loop.
    for (int v = -128; v <= 127; ++v) {
        values.push_back(static_cast<int8_t>(v));
    }
    oroch::integer_stats<int8_t> stats;
    stats.collect(values.data(), values.data() + values.size());
    oroch::detail::encoding_descriptor<int8_t> desc;
    oroch::integer_codec<int8_t>::select_basic(desc, stats, values.data(), values.data() + values.size());
    EXPECT_EQ(desc.encoding, encoding_t::normal);
    // bitpck also needs 8 bits and comes to 257 with its width byte; varint takes two bytes for
    // half of the values, 384 in all.
    EXPECT_EQ(desc.cost(), 256u);
    // bitfor would pack 8 bits with origin -128 (zigzag 255, 2 bytes) and its width byte.
    EXPECT_EQ(oroch::bitpck_codec<int8_t>::space(256, 8) + 3, 259u);
}

TEST(integer_codec, basic_choice_needs_two_distinct_values) {
    // An empty run, equal values and a single value have no spread to compare costs over.
    for (const auto& values : {std::vector<int32_t>{}, std::vector<int32_t>{0, 0, 0}, std::vector<int32_t>{9}}) {
        oroch::integer_stats<int32_t> stats;
        stats.collect(values.data(), values.data() + values.size());
        oroch::detail::encoding_descriptor<int32_t> desc;
        // std::logic_error marks a wrong call by the program, unlike the errors::error thrown for
        // bad encoded bytes.
        EXPECT_THROW(
            oroch::integer_codec<int32_t>::select_basic(desc, stats, values.data(), values.data() + values.size()),
            std::logic_error);
    }
}

TEST(integer_codec, basic_codecs_refuse_patched_bit_packing) {
    const std::vector<int16_t> values{1, 2};
    // Patched bit packing needs descriptors for its index and value lists and an outlier count,
    // which a single descriptor does not carry.
    oroch::detail::encoding_descriptor<int16_t> desc{encoding_t::bitpfr, 0, 0, 0, 1};
    std::vector<std::byte> out(64);
    std::byte* dst = out.data();
    EXPECT_THROW(oroch::integer_codec<int16_t>::encode_basic(dst, values.data(), values.data() + 2, desc),
                 std::logic_error);
    std::vector<int16_t> back(2);
    const std::byte* src = out.data();
    // The refusal must come from the descriptor, whatever bytes the buffer holds.
    EXPECT_THROW(oroch::integer_codec<int16_t>::decode_basic(back.data(), back.data() + 2, src, out.data() + 64, desc),
                 std::logic_error);
}

}  // namespace
