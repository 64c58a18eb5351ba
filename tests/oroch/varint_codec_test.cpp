/*
 * Checks the variable-length form of unsigned integers: seven bits to a byte, lowest group first,
 * with the top bit set while more bytes follow. encoded() and decoded() turn the codec's moving
 * pointers into plain values and vectors. The tests compare known bytes, match value_space with
 * the length really written, and feed malformed input that must end in errors::error.
 */
#include "oroch/varint_codec.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"
#include "tests/support/byte_literals.h"

namespace {

using oroch::varint_codec;

using velmora::test::bytes_of;

// The 16 bytes leave room beyond the longest form, which is 10. encode moves dst past what it
// wrote, so the distance from the start is the length to keep.
template <typename T>
std::vector<std::byte> encoded(typename varint_codec<T>::U value) {
    std::vector<std::byte> out(16);
    std::byte* dst = out.data();
    varint_codec<T>::encode(dst, value);
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
}

// Also fails the test if the decoder stops before the end of the input.
template <typename T>
typename varint_codec<T>::U decoded(const std::vector<std::byte>& in) {
    const std::byte* src = in.data();
    const auto value = varint_codec<T>::decode(src, in.data() + in.size());
    EXPECT_EQ(src, in.data() + in.size());
    return value;
}

TEST(varint_codec, known_forms) {
    EXPECT_EQ(encoded<uint64_t>(0), bytes_of({0x00}));
    EXPECT_EQ(encoded<uint64_t>(127), bytes_of({0x7F}));
    EXPECT_EQ(encoded<uint64_t>(128), bytes_of({0x80, 0x01}));
    // 24975 splits into the groups 15, 67 and 1, since 15 + 67 * 128 + 1 * 16384 = 24975; the
    // first two get the top bit and become 0x8F and 0xC3.
    EXPECT_EQ(encoded<uint64_t>(24975), bytes_of({0x8F, 0xC3, 0x01}));
    EXPECT_EQ(encoded<uint8_t>(255), bytes_of({0xFF, 0x01}));
    EXPECT_EQ(encoded<uint64_t>(std::numeric_limits<uint64_t>::max()),
              bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
}

TEST(varint_codec, value_space_matches_the_written_length) {
    for (unsigned bits = 0; bits <= 64; ++bits) {
        // Sets the lowest `bits` bits, so 7 gives 127 in one byte and 8 gives 255 in two. 64 is
        // handled apart because shifting a 64-bit value by 64 is undefined.
        const uint64_t value = bits == 0 ? 0 : (bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1);
        EXPECT_EQ(varint_codec<uint64_t>::value_space(value), encoded<uint64_t>(value).size()) << bits;
        EXPECT_EQ(decoded<uint64_t>(encoded<uint64_t>(value)), value);
    }
    // The width divided by seven, rounded up: 8 bits need 2 bytes and 64 bits need 10.
    EXPECT_EQ(varint_codec<int8_t>::MAX_BYTES, 2u);
    EXPECT_EQ(varint_codec<int16_t>::MAX_BYTES, 3u);
    EXPECT_EQ(varint_codec<int32_t>::MAX_BYTES, 5u);
    EXPECT_EQ(varint_codec<int64_t>::MAX_BYTES, 10u);
}

TEST(varint_codec, decoder_rejects_bad_forms) {
    struct bad_case {
        const char* name;
        std::vector<std::byte> in;
        unsigned width;
    };
    // The last byte of a widest form has only a few usable bits. For 32 bits the fifth byte holds
    // bits 28 to 31, so 0x1F would set bit 32. A zero last group is refused because 0x80 0x00
    // would be a second spelling of 0.
    const std::vector<bad_case> cases{
        {"empty", {}, 64},
        {"continuation at the end", bytes_of({0x80}), 64},
        {"eleven bytes", bytes_of({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), 64},
        {"bit 64 set", bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), 64},
        {"three bytes for 8 bits", bytes_of({0x80, 0x80, 0x00}), 8},
        {"bit 8 set", bytes_of({0xFF, 0x02}), 8},
        {"bit 16 set", bytes_of({0xFF, 0xFF, 0x04}), 16},
        {"six bytes for 32 bits", bytes_of({0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), 32},
        {"bit 32 set", bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), 32},
        {"zero last group", bytes_of({0x80, 0x00}), 64},
        {"zero last group of the widest form", bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), 64},
        {"zero last group for 8 bits", bytes_of({0xFF, 0x00}), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set afresh for each case, as decode takes a pointer it can move.
        const std::byte* src = c.in.data();
        const std::byte* end = c.in.data() + c.in.size();
        switch (c.width) {
            case 8:
                EXPECT_THROW(varint_codec<uint8_t>::decode(src, end), errors::error);
                break;
            case 16:
                EXPECT_THROW(varint_codec<uint16_t>::decode(src, end), errors::error);
                break;
            case 32:
                EXPECT_THROW(varint_codec<uint32_t>::decode(src, end), errors::error);
                break;
            default:
                EXPECT_THROW(varint_codec<uint64_t>::decode(src, end), errors::error);
                break;
        }
    }
    // The widest legal forms are accepted.
    EXPECT_EQ(decoded<uint8_t>(bytes_of({0xFF, 0x01})), 255);
    EXPECT_EQ(decoded<uint32_t>(bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})), 0xFFFFFFFFu);
}

}  // namespace
