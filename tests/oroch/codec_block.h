// Test framing of an encoded run as the column blocks lay it out: encoding byte
// and metadata, zero padding to a multiple of 8, then the data. The writer checks
// the encoder against its closed-form sizes and guard bytes; the reader checks
// that the data is consumed exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "oroch/integer_codec.h"
#include "utils/exceptions.h"

namespace oroch_test {

inline size_t roundup8(size_t x) { return (x + 7) & ~size_t{7}; }

constexpr size_t GUARD = 16;
constexpr auto GUARD_BYTE = std::byte{0xA5};

// Encodes [begin, end) with a chosen (or forced) meta into a block.
template <typename T>
std::vector<std::byte> encode_block(const T* begin, const T* end, oroch::encoding_metadata<T>& meta) {
    const size_t offset = roundup8(1 + meta.metaspace());
    const size_t size = offset + meta.dataspace();
    std::vector<std::byte> buffer(GUARD + size + GUARD, GUARD_BYTE);
    std::fill_n(buffer.begin() + GUARD, size, std::byte{0});
    std::byte* const block = buffer.data() + GUARD;

    std::byte* dst = block;
    meta.encode(dst);
    if (dst != block + 1 + meta.metaspace()) {
        throw std::logic_error("metadata took " + std::to_string(dst - block - 1) + " bytes, stated " +
                               std::to_string(meta.metaspace()));
    }
    dst = block + offset;
    oroch::integer_codec<T>::encode(dst, begin, end, meta);
    if (dst != block + size) {
        throw std::logic_error("data took " + std::to_string(dst - block - static_cast<std::ptrdiff_t>(offset)) +
                               " bytes, stated " + std::to_string(meta.dataspace()));
    }
    for (size_t i = 0; i < GUARD; ++i) {
        if (buffer[i] != GUARD_BYTE || buffer[GUARD + size + i] != GUARD_BYTE) {
            throw std::logic_error("encoder wrote outside its buffer");
        }
    }
    return {block, block + size};
}

// Chooses the encoding and encodes.
template <typename T>
std::vector<std::byte> encode_block(const std::vector<T>& values, oroch::encoding_metadata<T>& meta) {
    oroch::integer_codec<T>::select(meta, values.data(), values.data() + values.size());
    return encode_block(values.data(), values.data() + values.size(), meta);
}

template <typename T>
std::vector<std::byte> encode_block(const std::vector<T>& values) {
    oroch::encoding_metadata<T> meta;
    return encode_block(values, meta);
}

// Decodes a block of [data, data + size) into [dst, dst_end).
template <typename T>
void decode_block(const std::byte* data, size_t size, T* dst, T* dst_end) {
    const std::byte* const end = data + size;
    const std::byte* src = data;
    oroch::encoding_metadata<T> meta;
    meta.decode(src, end);
    const size_t offset = roundup8(static_cast<size_t>(src - data));
    if (offset > size) {
        throw errors::error("block too short for its metadata");
    }
    src = data + offset;
    oroch::integer_codec<T>::decode(dst, dst_end, src, end, meta);
    if (src != end) {
        throw errors::error("block longer than its encoded values");
    }
}

template <typename T>
std::vector<T> decode_block(const std::vector<std::byte>& block, size_t count) {
    std::vector<T> values(count);
    decode_block(block.data(), block.size(), values.data(), values.data() + count);
    return values;
}

}  // namespace oroch_test
