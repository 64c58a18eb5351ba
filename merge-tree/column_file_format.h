// The on-disk records of a column file: one 56-byte header per block, kept in a
// table after the block area, and the 8-byte footer at the very end. Both are
// stored in their in-memory layout, which is little-endian on every supported
// platform. Plain values; safe to copy between threads.
#pragma once

#include <bit>
#include <cstdint>

#include "utils/hash.h"

namespace velmora::merge_tree {

static_assert(std::endian::native == std::endian::little, "column files are little-endian");

// On-disk method ids of a block (not the per-column compression setting).
inline constexpr uint64_t BLOCK_METHOD_STORED = 0;
inline constexpr uint64_t BLOCK_METHOD_LZ4 = 1;
inline constexpr uint64_t BLOCK_METHOD_OROCH = 2;
inline constexpr uint64_t BLOCK_METHOD_BITMAP = 3;

using block_hash = velmora::utils::block_hash;

// Positions of a block's first minimal and maximal values; all ones is none.
struct storage_block_meta {
    static constexpr uint64_t NONE = ~uint64_t{0};

    uint64_t min = NONE;
    uint64_t max = NONE;

    bool empty() const { return min == NONE && max == NONE; }
    bool operator==(const storage_block_meta&) const = default;
};

struct storage_block_header {
    uint64_t original_size = 0;       // length of the block's data before compression
    uint64_t compressed_size = 0;     // length of its stored bytes in the block area
    uint64_t compression_method = 0;  // on-disk method id
    storage_block_meta meta;          // min/max positions, written for inspection only
    block_hash hash{};                // content hash of the stored bytes

    bool operator==(const storage_block_header&) const = default;
};

struct storage_file_footer {
    uint32_t num_values = 0;   // values in the column, nulls included
    uint32_t num_headers = 0;  // blocks in the file, the null bitmap included
};

inline constexpr uint64_t BLOCK_HEADER_SIZE = 56;
inline constexpr uint64_t FILE_FOOTER_SIZE = 8;
static_assert(sizeof(storage_block_header) == BLOCK_HEADER_SIZE);
static_assert(sizeof(storage_file_footer) == FILE_FOOTER_SIZE);

}  // namespace velmora::merge_tree
