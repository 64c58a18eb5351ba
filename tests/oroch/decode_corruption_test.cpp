#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oroch/integer_codec.h"
#include "tests/oroch/codec_block.h"
#include "utils/exceptions.h"
#include "tests/support/byte_literals.h"

namespace {

using oroch::encoding_t;
using oroch_test::decode_block;
using oroch_test::encode_block;

using velmora::test::bytes_of;

// Decoding must either succeed or fail with errors::error; anything else fails the test.
template <typename T>
bool decodes(const std::vector<std::byte>& block, size_t count) {
    try {
        decode_block<T>(block, count);
        return true;
    } catch (const errors::error&) {
        return false;
    }
}

// Matching a piece of the message shows that the block was refused for the intended reason and not
// by an earlier check.
template <typename T>
void expect_error(const std::vector<std::byte>& block, size_t count, const std::string& text) {
    try {
        decode_block<T>(block, count);
        ADD_FAILURE() << "decoded; expected \"" << text << "\"";
    } catch (const errors::error& e) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

// A few runs per width that between them choose every encoding.
template <typename T>
std::vector<std::vector<T>> sample_runs() {
    std::vector<std::vector<T>> runs;
    runs.push_back(std::vector<T>(9, static_cast<T>(-3)));  // naught
    std::vector<T> wide, small, framed, signs, skewed;
    // A fixed start gives the same values on each run. The low bits of such a generator repeat
    // after short periods, so the shift by 7 keeps the lowest ones out of the narrow types.
    uint64_t state = 7;
    for (size_t i = 0; i < 70; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        wide.push_back(static_cast<T>(state >> 7));          // normal
        small.push_back(static_cast<T>(i % 5) - 2);          // bitpck
        framed.push_back(static_cast<T>(100 + i % 7));       // bitfor
        // Magnitudes reach 59, so zigzag needs 7 bits: 70 values at 18 to a block take 4 blocks
        // and a width byte, 65 bytes as bitpck against 70 as varint.
        signs.push_back(static_cast<T>(i % 2 ? i % 60 : -static_cast<T>(i % 60)));
        skewed.push_back(static_cast<T>(i % 4));             // bitpfr with the patches below
    }
    // The patches sit on the first and last positions and on two neighbours, which gives the gaps
    // 0, 32, 0 and 34. At a 2-bit base the int8_t run costs 32 + 4 + 4 bytes of data and 5 of
    // metadata, below the 66 of bitfor.
    skewed[0] = std::numeric_limits<T>::max();
    skewed[33] = std::numeric_limits<T>::max() / 3;
    skewed[34] = std::numeric_limits<T>::max() / 5;
    skewed[69] = std::numeric_limits<T>::max() / 2;
    runs.push_back(wide);
    runs.push_back(small);
    runs.push_back(framed);
    runs.push_back(signs);
    runs.push_back(skewed);
    // 300 and 5000 do not fit in int8_t, so that width goes without the varint and varfor runs.
    if constexpr (sizeof(T) > 1) {
        // 300 takes two bytes and the others one, 6 in all. The offsets from -4 also take 6, but
        // varfor adds a byte for its origin.
        runs.push_back({1, -1, 2, 300, -4});  // varint
        std::vector<T> spaced;
        for (int i = 0; i < 20; ++i) {
            spaced.push_back(static_cast<T>(5000 + (i * 37) % 100));
        }
        // The offset 20000 takes 3 bytes and the other 20 offsets one each; with 2 bytes of origin
        // that makes 25. Packing 15-bit offsets would take 48 bytes before metadata.
        spaced.push_back(static_cast<T>(5000 + 20000));  // varfor
        runs.push_back(spaced);
    }
    return runs;
}

template <typename T>
class decode_corruption : public testing::Test {};

using widths = testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(decode_corruption, widths);

TYPED_TEST(decode_corruption, every_truncation_fails) {
    using T = TypeParam;
    std::set<encoding_t> chosen;
    for (const auto& values : sample_runs<T>()) {
        oroch::encoding_metadata<T> meta;
        const auto block = encode_block(values, meta);
        chosen.insert(meta.value_desc.encoding);
        SCOPED_TRACE(testing::Message() << "encoding " << int(meta.value_desc.encoding));
        // The whole block must decode first, or the failures below would say nothing about the
        // cut.
        ASSERT_TRUE(decodes<T>(block, values.size()));
        // Cuts inside the padding count too. The naught block holds its metadata in 2 bytes, yet a
        // cut to 2 fails because its padded metadata should fill 8.
        for (size_t size = 0; size < block.size(); ++size) {
            const std::vector<std::byte> cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_FALSE(decodes<T>(cut, values.size())) << "truncated to " << size;
        }
    }
    // Guards the samples: if a change in the choice made two runs share an encoding, one decoder
    // would silently lose its coverage here.
    EXPECT_EQ(chosen.size(), sizeof(T) > 1 ? 7u : 5u);
}

TYPED_TEST(decode_corruption, flipped_bytes_fail_cleanly) {
    using T = TypeParam;
    for (const auto& values : sample_runs<T>()) {
        const auto block = encode_block(values);
        for (size_t i = 0; i < block.size(); ++i) {
            for (int mask : {0x01, 0x02, 0x10, 0x40, 0x80, 0xFF}) {
                auto bad = block;
                bad[i] ^= static_cast<std::byte>(mask);
                // The result is ignored because a flipped bit may form another valid block. What
                // fails the test is an exception of another type escaping from decodes.
                decodes<T>(bad, values.size());
                // The value count is checked against the data too.
                decodes<T>(bad, values.size() + 1);
                decodes<T>(bad, values.size() / 2);
            }
        }
    }
}

TEST(decode_corruption, metadata_faults) {
    struct fault {
        const char* name;
        std::vector<std::byte> block;
        const char* text;
    };
    // After the encoding byte, bitpfr metadata holds the origin, base width, outlier count, index
    // width and value width. In the last rows 0xC8 0x01 is 200, the zigzag form of 100, and a base
    // of 2 bits leaves 62 for the high part, so 0x3F, or 63, is too wide. The bytes 0x8A 0x00
    // spell 10, which fits in one byte.
    const std::vector<fault> cases{
        {"empty block", {}, "metadata runs past the end"},
        {"encoding byte 7", bytes_of({0x07, 0, 0, 0, 0, 0, 0, 0}), "unknown encoding byte 7"},
        {"encoding byte 255", bytes_of({0xFF, 0, 0, 0, 0, 0, 0, 0}), "unknown encoding byte 255"},
        {"bitpck width 0", bytes_of({0x04, 0x00, 0, 0, 0, 0, 0, 0}), "bit width 0 outside 1..64"},
        {"bitpck width 65", bytes_of({0x04, 0x41, 0, 0, 0, 0, 0, 0}), "bit width 65 outside 1..64"},
        {"bitfor width 0", bytes_of({0x05, 0x02, 0x00, 0, 0, 0, 0, 0}), "bit width 0 outside"},
        {"bitpfr width 64", bytes_of({0x06, 0x02, 0x40, 0x01, 0x00, 0x00, 0, 0}), "bit width 64 outside 1..63"},
        {"origin of eleven bytes",
         bytes_of({0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0, 0, 0, 0}),
         "longer than its width allows"},
        {"origin runs off the end", bytes_of({0x03, 0x80, 0x80}), "runs past the end"},
        {"origin not in its shortest form", bytes_of({0x00, 0x8A, 0x00, 0, 0, 0, 0, 0}), "not in its shortest form"},
        {"outlier count not in its shortest form", bytes_of({0x06, 0xC8, 0x01, 0x02, 0x81, 0x00, 0x00, 0x00}),
         "not in its shortest form"},
        {"index width 65", bytes_of({0x06, 0xC8, 0x01, 0x02, 0x01, 0x41, 0x00, 0x00}), "outlier index width 65 above 64"},
        {"value width above the high part", bytes_of({0x06, 0xC8, 0x01, 0x02, 0x01, 0x00, 0x3F, 0x00}),
         "outlier value width 63 above 62"},
        {"metadata without its padding", bytes_of({0x06, 0xC8, 0x01, 0x02, 0x01, 0x00, 0x00}), "too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of 64 plays no part, as these blocks fail before any value is decoded.
        expect_error<int64_t>(c.block, 64, c.text);
    }
    // Narrow widths bound the width byte and the origin by their own size.
    expect_error<int8_t>(bytes_of({0x04, 0x09, 0, 0, 0, 0, 0, 0}), 4, "bit width 9 outside 1..8");
    // 0xFF 0x02 spells 127 + 2 * 128 = 383, which needs 9 bits and so cannot be the zigzag form of
    // an int8_t.
    expect_error<int8_t>(bytes_of({0x00, 0xFF, 0x02, 0, 0, 0, 0, 0}), 4, "exceeds the value width");
    // A patched base must leave at least one bit for the high part, so 16-bit values stop at 15.
    expect_error<int16_t>(bytes_of({0x06, 0x02, 0x10, 0x01, 0, 0, 0, 0}), 6, "bit width 16 outside 1..15");
}

// The 28-byte patched block of 64 values 100 + (i mod 4) with 100000 at position 10.
std::vector<std::byte> patched_block(std::initializer_list<int> meta, std::initializer_list<int> lists) {
    auto block = bytes_of(meta);
    block.resize(oroch_test::oroch_block::roundup8(block.size()), std::byte{0});
    const auto base = bytes_of({0xE4, 0xE4, 0xC4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4, 0xE4,
                             0xE4});
    block.insert(block.end(), base.begin(), base.end());
    const auto tail = bytes_of(lists);
    block.insert(block.end(), tail.begin(), tail.end());
    return block;
}

TEST(decode_corruption, patched_bit_packing_faults) {
    // Origin 100, base width 2, one outlier, and both lists as varints, which a width of 0 stands
    // for.
    const std::initializer_list<int> good_meta{0x06, 0xC8, 0x01, 0x02, 0x01, 0x00, 0x00};
    // 0x0A is the gap 10 and the next three bytes spell the high part 24975: 24975 * 4 + 0 + 100 =
    // 100000. With this block decoding, each row below fails through the bytes or count it
    // changes.
    ASSERT_TRUE(decodes<int64_t>(patched_block(good_meta, {0x0A, 0x8F, 0xC3, 0x01}), 64));

    struct fault {
        const char* name;
        std::vector<std::byte> block;
        size_t count;
        const char* text;
    };
    // Positions run from 0 to 63, so a gap of 64 is already outside, and a gap of 63 followed by 0
    // lands on 64. A high part of zero would mean that the value fitted the base. Nine bytes
    // ending in 0x7F spell 63 bits, one more than the 62 left above the base. At 65 values the
    // base needs two blocks, 32 bytes, where 20 bytes remain.
    const std::vector<fault> cases{
        {"no outliers", patched_block({0x06, 0xC8, 0x01, 0x02, 0x00, 0x00, 0x00}, {}), 64, "outlier count 0"},
        {"as many outliers as values", patched_block({0x06, 0xC8, 0x01, 0x02, 0x40, 0x00, 0x00}, {}), 64,
         "outlier count 64 for 64 values"},
        {"huge outlier count",
         patched_block({0x06, 0xC8, 0x01, 0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00, 0x00}, {}),
         64, "outlier count 1152921504606846976"},
        {"patch past the end", patched_block(good_meta, {0x40, 0x8F, 0xC3, 0x01}), 64, "past the end"},
        {"patch at the last position is fine but one more is not",
         patched_block({0x06, 0xC8, 0x01, 0x02, 0x02, 0x00, 0x00}, {0x3F, 0x00, 0x8F, 0xC3, 0x01, 0x01}), 64,
         "past the end"},
        {"zero high part", patched_block(good_meta, {0x0A, 0x00}), 64, "high part out of range"},
        {"high part wider than the value", patched_block(good_meta, {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                     0xFF, 0x7F}),
         64, "high part out of range"},
        {"index list runs off the end", patched_block(good_meta, {0x8A}), 64, "runs past the end"},
        {"gap not in its shortest form", patched_block(good_meta, {0x8A, 0x00, 0x8F, 0xC3, 0x01}), 64,
         "not in its shortest form"},
        {"value list missing", patched_block(good_meta, {0x0A}), 64, "runs past the end"},
        {"packed index list missing", patched_block({0x06, 0xC8, 0x01, 0x02, 0x01, 0x04, 0x00}, {0x8F, 0xC3, 0x01}),
         64, "shorter than its bit-packed size"},
        {"base shorter than its values", patched_block(good_meta, {0x0A, 0x8F, 0xC3, 0x01}), 65,
         "shorter than its bit-packed size"},
        {"trailing byte", patched_block(good_meta, {0x0A, 0x8F, 0xC3, 0x01, 0x00}), 64, "longer than its encoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error<int64_t>(c.block, c.count, c.text);
    }
    // An 8-bit run patched at width 1 leaves 7 bits for each high part.
    expect_error<int8_t>(patched_block({0x06, 0x00, 0x01, 0x01, 0x00, 0x00}, {0x00, 0x80, 0x01}), 8,
                         "high part out of range");
}

TEST(decode_corruption, data_shorter_than_its_closed_form_size) {
    std::vector<int64_t> values(20);
    uint64_t state = 1;
    for (auto& v : values) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        v = static_cast<int64_t>(state);
    }
    oroch::encoding_metadata<int64_t> meta;
    const auto block = encode_block(values, meta);
    // The texts below belong to this encoding's size check, so the choice is pinned first.
    ASSERT_EQ(meta.value_desc.encoding, encoding_t::normal);
    // 21 values need 168 bytes of the 160 present; 19 use 152 and leave 8 over.
    expect_error<int64_t>(block, 21, "shorter than its plain size");
    expect_error<int64_t>(block, 19, "longer than its encoded");

    std::vector<int16_t> small(43, 3);
    // Zigzag turns 3 and -4 into 6 and 7, both 3 bits wide. That puts 42 values in a block and the
    // 43rd in a second one, 33 bytes with the width byte against 34 for bitfor.
    small[0] = -4;
    oroch::encoding_metadata<int16_t> small_meta;
    const auto packed = encode_block(small, small_meta);
    ASSERT_EQ(small_meta.value_desc.encoding, encoding_t::bitpck);
    // 86 values need three blocks of 16 bytes, and the data has two.
    expect_error<int16_t>(packed, 43 + 42 + 1, "shorter than its bit-packed size");
}

TEST(decode_corruption, decode_consumes_exactly_its_dataspace) {
    for (const auto& values : sample_runs<int32_t>()) {
        oroch::encoding_metadata<int32_t> meta;
        const auto block = encode_block(values, meta);
        const size_t stated = meta.dataspace();

        const std::byte* src = block.data();
        oroch::encoding_metadata<int32_t> read;
        read.decode(src, block.data() + block.size());
        EXPECT_EQ(read.metaspace(), meta.metaspace());
        src = block.data() + oroch_test::oroch_block::roundup8(1 + read.metaspace());
        std::vector<int32_t> back(values.size());
        oroch::integer_codec<int32_t>::decode(back.data(), back.data() + back.size(), src, block.data() + block.size(),
                                              read);
        EXPECT_EQ(src, block.data() + block.size());
        EXPECT_EQ(read.dataspace(), stated);
        EXPECT_EQ(back, values);
    }
}

}  // namespace
