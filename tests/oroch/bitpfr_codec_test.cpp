#include "oroch/bitpfr_codec.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "oroch/integer_codec.h"
#include "tests/oroch/codec_block.h"

namespace {

using oroch::encoding_t;
using oroch_test::decode_block;
using oroch_test::encode_block;

// 64 values 100 + (i mod 4), with 100000 at position 10.
std::vector<int64_t> skewed_run() {
    std::vector<int64_t> values(64);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = 100 + static_cast<int64_t>(i % 4);
    }
    values[10] = 100000;
    return values;
}

template <typename T>
oroch::encoding_metadata<T> choose(const std::vector<T>& values) {
    oroch::encoding_metadata<T> meta;
    oroch::integer_codec<T>::select(meta, values.data(), values.data() + values.size());
    return meta;
}

TEST(bitpfr_codec, skewed_run_is_patched_in_28_bytes) {
    const auto values = skewed_run();
    oroch::encoding_metadata<int64_t> meta;
    const auto block = encode_block(values, meta);
    EXPECT_EQ(meta.value_desc.encoding, encoding_t::bitpfr);
    EXPECT_EQ(meta.value_desc.nbits, 2u);
    EXPECT_EQ(meta.noutliers, 1u);
    EXPECT_EQ(meta.metaspace(), 6u);
    EXPECT_EQ(meta.dataspace(), 20u);
    EXPECT_EQ(meta.outlier_index_desc.encoding, encoding_t::varint);
    EXPECT_EQ(meta.outlier_value_desc.encoding, encoding_t::varint);

    std::vector<uint8_t> expected{0x06, 0xC8, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0xE4, 0xE4, 0xC4};
    expected.insert(expected.end(), 13, 0xE4);
    expected.insert(expected.end(), {0x0A, 0x8F, 0xC3, 0x01});
    ASSERT_EQ(block.size(), 28u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(block[i]), expected[i]) << "byte " << i;
    }
    EXPECT_EQ(decode_block<int64_t>(block, values.size()), values);
}

TEST(bitpfr_codec, skewed_run_basic_choice_is_varfor_at_68) {
    const auto values = skewed_run();
    oroch::integer_stats<int64_t> stats;
    stats.collect(values.data(), values.data() + values.size());
    oroch::detail::encoding_descriptor<int64_t> desc;
    oroch::integer_codec<int64_t>::select_basic(desc, stats, values.data(), values.data() + values.size());
    EXPECT_EQ(desc.encoding, encoding_t::varfor);
    EXPECT_EQ(desc.cost(), 68u);
}

// The pre-check bounds the index list by min(space(outliers, 1), n) before it is
// measured: 64 one-bit values and one outlier cost 25 at width 1 (base 16, high
// part 3, metadata 5, index 1), but 24 + 16 is not below a current choice of 30,
// so the width is skipped unmeasured; against 41 it is measured and wins.
TEST(bitpfr_codec, pre_check_skips_a_width_unmeasured) {
    std::vector<int64_t> values(64);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int64_t>(i % 2);
    }
    values[30] = 1 << 19;
    oroch::integer_stats<int64_t> stats;
    stats.collect(values.data(), values.data() + values.size());
    const std::vector<std::pair<size_t, encoding_t>> cases{
        {30, encoding_t::varint}, {40, encoding_t::varint}, {41, encoding_t::bitpfr}};
    for (const auto& [current, expected] : cases) {
        oroch::encoding_metadata<int64_t> meta;
        meta.value_desc = {encoding_t::varint, current, 0, 0, 0};
        oroch::bitpfr_codec<int64_t>::select(meta, stats, values.data(), values.data() + values.size());
        EXPECT_EQ(meta.value_desc.encoding, expected) << "against " << current;
    }
    oroch::encoding_metadata<int64_t> meta;
    meta.value_desc = {encoding_t::varint, 1000, 0, 0, 0};
    oroch::bitpfr_codec<int64_t>::select(meta, stats, values.data(), values.data() + values.size());
    EXPECT_EQ(meta.value_desc.cost(), 25u);
    EXPECT_EQ(meta.value_desc.nbits, 1u);
}

TEST(bitpfr_codec, equal_cost_keeps_the_basic_choice) {
    // About 113 outliers every 9 positions: the index list packs above 16 bytes,
    // so the pre-check never decides here.
    std::vector<int64_t> values(1024);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = i % 9 == 4 ? 1000 : static_cast<int64_t>(i % 4);
    }
    oroch::integer_stats<int64_t> stats;
    stats.collect(values.data(), values.data() + values.size());
    const auto trial = [&](size_t current) {
        oroch::encoding_metadata<int64_t> meta;
        meta.value_desc = {encoding_t::varint, current, 0, 0, 0};
        oroch::bitpfr_codec<int64_t>::select(meta, stats, values.data(), values.data() + values.size());
        return meta.value_desc;
    };
    const size_t best = trial(100000).cost();
    EXPECT_EQ(trial(best).encoding, encoding_t::varint);
    EXPECT_EQ(trial(best + 1).encoding, encoding_t::bitpfr);
    EXPECT_EQ(trial(best + 1).cost(), best);
}

TEST(bitpfr_codec, runs_it_never_takes) {
    const std::vector<std::vector<int32_t>> cases{
        {0, 0, 0, 1 << 30},          // four values, however skewed
        {0, 1, 0, 1, 1, 0, 1, 0},     // span of one bit
        {0, 0, 0, 0, 1000},           // every non-minimum needs nbits_max: no width is tried
    };
    for (const auto& values : cases) {
        const auto meta = choose(values);
        EXPECT_NE(meta.value_desc.encoding, encoding_t::bitpfr);
        EXPECT_EQ(decode_block<int32_t>(encode_block(values), values.size()), values);
    }
}

// A long run of 0..3 with outliers placed to exercise the gaps: at the start,
// adjacent, and last, with high parts of very different sizes.
TEST(bitpfr_codec, outlier_placements_round_trip) {
    struct placement {
        const char* name;
        std::vector<std::pair<size_t, int64_t>> outliers;
    };
    const std::vector<placement> cases{
        {"first", {{0, 1'000'000}}},
        {"adjacent", {{40, 5000}, {41, 7000}}},
        {"last", {{511, 123456789}}},
        {"start adjacent last", {{0, 99}, {1, 1 << 20}, {511, 77}}},
        {"different sizes", {{3, 64}, {200, 1LL << 40}, {300, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> values(512);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = -50 + static_cast<int64_t>(i % 4);
        }
        for (const auto& [position, value] : c.outliers) {
            values[position] = value;
        }
        oroch::encoding_metadata<int64_t> meta;
        const auto block = encode_block(values, meta);
        EXPECT_EQ(meta.value_desc.encoding, encoding_t::bitpfr);
        EXPECT_EQ(meta.noutliers, c.outliers.size());
        EXPECT_EQ(decode_block<int64_t>(block, values.size()), values);
    }
}

TEST(bitpfr_codec, side_lists_choose_their_encodings_apart) {
    // Many outliers spread evenly with one huge high part: the gaps pack well at
    // 4 bits, the high parts are cheaper one by one.
    std::vector<int64_t> values(1024, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int64_t>(i % 2);
    }
    for (size_t i = 5; i < values.size(); i += 9) {
        values[i] = 200;
    }
    values[5] = 1LL << 50;
    oroch::encoding_metadata<int64_t> meta;
    const auto block = encode_block(values, meta);
    ASSERT_EQ(meta.value_desc.encoding, encoding_t::bitpfr);
    EXPECT_EQ(meta.outlier_index_desc.encoding, encoding_t::bitpck);
    EXPECT_EQ(meta.outlier_value_desc.encoding, encoding_t::varint);
    // Encoding byte, origin, width, outlier count, then the two list bytes.
    EXPECT_EQ(static_cast<size_t>(block[4]), meta.outlier_index_desc.nbits);
    EXPECT_EQ(block[5], std::byte{0});
    EXPECT_EQ(decode_block<int64_t>(block, values.size()), values);

    // 40 outliers 101 apart with high parts of one size: 7-bit gaps take 40 bytes
    // one by one against 48 packed, the 18-bit high parts 96 packed against 120.
    std::vector<int64_t> other(8192);
    for (size_t i = 0; i < other.size(); ++i) {
        other[i] = static_cast<int64_t>(i % 8);
    }
    for (size_t i = 0; i < 40; ++i) {
        other[i * 101 + 7] = (int64_t{1} << 20) + static_cast<int64_t>(i);
    }
    const auto other_block = encode_block(other, meta);
    ASSERT_EQ(meta.value_desc.encoding, encoding_t::bitpfr);
    EXPECT_EQ(meta.outlier_index_desc.encoding, encoding_t::varint);
    EXPECT_EQ(meta.outlier_value_desc.encoding, encoding_t::bitpck);
    EXPECT_EQ(decode_block<int64_t>(other_block, other.size()), other);
}

}  // namespace
