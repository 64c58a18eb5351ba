// The 128-bit content hash of stored blocks: MurmurHash3 x64 128 with seed 0.
// block_hash[0] is the function's h1, [1] its h2; whoever stores a hash writes
// both little-endian in that order. Pure functions: safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::utils {

using block_hash = std::array<uint64_t, 2>;

block_hash calculate_hash(const std::byte* data, size_t length);

inline block_hash calculate_hash(const std::unique_ptr<std::byte[]>& data, size_t length) {
    return calculate_hash(data.get(), length);
}

// The hash of zero bytes, {0, 0}.
static const block_hash empty_hash = calculate_hash(static_cast<const std::byte*>(nullptr), 0);

}  // namespace velmora::utils
