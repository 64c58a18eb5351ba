// The codec tests' access to oroch blocks as column files frame them (through
// the production framing): the writer also checks the codec's stated metadata
// and data sizes and that nothing is written outside the block; the reader
// checks that the block is consumed exactly.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "merge-tree/oroch_block.h"
#include "oroch/integer_codec.h"

namespace oroch_test {

namespace oroch_block = velmora::merge_tree::oroch_block;

constexpr size_t GUARD = 16;
constexpr auto GUARD_BYTE = std::byte{0xA5};

// Encodes [begin, end) with a chosen (or forced) meta into a block.
template <typename T>
std::vector<std::byte> encode_block(const T* begin, const T* end, oroch::encoding_metadata<T>& meta) {
    std::vector<std::byte> scratch(GUARD + meta.metaspace() + 1);
    std::byte* meta_end = scratch.data();
    meta.encode(meta_end);
    if (meta_end != scratch.data() + 1 + meta.metaspace()) {
        throw std::logic_error("metadata took " + std::to_string(meta_end - scratch.data() - 1) + " bytes, stated " +
                               std::to_string(meta.metaspace()));
    }

    const size_t size = oroch_block::block_size(meta);
    std::vector<std::byte> buffer(GUARD + size + GUARD, GUARD_BYTE);
    std::byte* const block = buffer.data() + GUARD;
    const std::byte* const written = oroch_block::encode(block, begin, end, meta);
    const size_t offset = oroch_block::values_offset(meta);
    if (written != block + size) {
        throw std::logic_error("data took " + std::to_string(written - block - static_cast<std::ptrdiff_t>(offset)) +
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
    oroch_block::decode(dst, dst_end, data, size);
}

template <typename T>
std::vector<T> decode_block(const std::vector<std::byte>& block, size_t count) {
    std::vector<T> values(count);
    decode_block(block.data(), block.size(), values.data(), values.data() + count);
    return values;
}

}  // namespace oroch_test
