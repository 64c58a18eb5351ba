// Fuzz entry for the integer decoders. Input: one byte choosing the value width
// (8, 16, 32 or 64 bits), two bytes of value count (little-endian, taken modulo
// 8193), then an encoded block (encoding byte, metadata, padding, data). Decoding
// must succeed or throw errors::error; values that decode must round-trip
// through choosing, encoding and decoding again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "oroch/integer_codec.h"
#include "tests/oroch/codec_block.h"
#include "utils/exceptions.h"

namespace {

constexpr size_t MAX_VALUES = 8192;

template <typename T>
void decode_and_round_trip(const std::vector<std::byte>& block, size_t count) {
    std::vector<T> values(count);
    try {
        oroch_test::decode_block(block.data(), block.size(), values.data(), values.data() + count);
    } catch (const errors::error&) {
        return;
    }
    oroch::encoding_metadata<T> meta;
    const auto again = oroch_test::encode_block(values, meta);
    if (oroch_test::decode_block<T>(again, count) != values) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const size_t count = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) % (MAX_VALUES + 1);
    // An exact-size copy, so that a read past the block is a read past the allocation.
    const auto* first = reinterpret_cast<const std::byte*>(data + 3);
    const std::vector<std::byte> block(first, first + (size - 3));
    switch (data[0] & 3) {
        case 0:
            decode_and_round_trip<int8_t>(block, count);
            break;
        case 1:
            decode_and_round_trip<int16_t>(block, count);
            break;
        case 2:
            decode_and_round_trip<int32_t>(block, count);
            break;
        default:
            decode_and_round_trip<int64_t>(block, count);
            break;
    }
    return 0;
}
