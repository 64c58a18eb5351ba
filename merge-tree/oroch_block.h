// The oroch block of a column file: the encoding byte and metadata of a run of
// integers, zero padding up to a multiple of 8, then the encoded values, which
// thus start 8-aligned wherever the block starts. The one writer and reader of
// this framing, used by the block compression and by the codec tests. The value
// count is not stored: the reader is given it. Stateless; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "oroch/encoding_metadata.h"
#include "oroch/integer_codec.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree::oroch_block {

inline constexpr uint64_t roundup8(uint64_t x) { return (x + 7) & ~uint64_t{7}; }

// Where the encoded values start in the block of a run encoded with `meta`.
template <typename T>
uint64_t values_offset(const oroch::encoding_metadata<T>& meta) {
    return roundup8(1 + meta.metaspace());
}

// The length of that block.
template <typename T>
uint64_t block_size(const oroch::encoding_metadata<T>& meta) {
    return values_offset(meta) + meta.dataspace();
}

// Writes every byte of the block of [begin, end) encoded with `meta` (chosen by
// integer_codec<T>::select, or forced) into the block_size(meta) bytes at dst.
// Returns the end of the values the codec wrote: dst + block_size(meta) when
// the metadata's sizes hold.
template <typename T>
std::byte* encode(std::byte* dst, const T* begin, const T* end, oroch::encoding_metadata<T>& meta) {
    std::byte* padding = dst;
    meta.encode(padding);
    std::byte* values = dst + values_offset(meta);
    std::fill(std::min(padding, values), values, std::byte{0});
    oroch::integer_codec<T>::encode(values, begin, end, meta);
    return values;
}

// Decodes the block of `size` bytes at `block` into [dst, dst_end). A block
// whose metadata, values and length disagree is errors::error; nothing is read
// outside the block or written outside the destination.
template <typename T>
void decode(T* dst, T* dst_end, const std::byte* block, uint64_t size) {
    const std::byte* const end = block + size;
    const std::byte* src = block;
    oroch::encoding_metadata<T> meta;
    meta.decode(src, end);
    const uint64_t offset = roundup8(static_cast<uint64_t>(src - block));
    if (offset > size) {
        throw errors::error("Oroch block too short for its metadata");
    }
    src = block + offset;
    oroch::integer_codec<T>::decode(dst, dst_end, src, end, meta);
    if (src != end) {
        throw errors::error("Oroch block longer than its encoded values");
    }
}

}  // namespace velmora::merge_tree::oroch_block
