// One decoded block of a column file, as a point read needs it: a data block
// (with its offsets block in a variable-length column) holding a run of
// consecutive values, or a nullable column's null bitmap, which covers every
// value of the column. Immutable once decoded, so the block cache and any
// number of readers on any threads may share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/types.h"

namespace velmora::merge_tree {

struct column_block {
    // Whether the block holds the value at column position `row`.
    bool holds(uint32_t row) const { return row - first_value < num_values; }

    // The bytes of the value at column position `row`, which the block holds.
    corvane::bytes_view value_bytes(uint32_t row) const {
        const uint32_t i = row - first_value;
        if (value_size != 0) {
            return corvane::bytes_view(data.get() + uint64_t{i} * value_size, value_size);
        }
        const uint64_t start = i == 0 ? data_start : offsets[i - 1];
        return corvane::bytes_view(data.get() + (start - data_start), offsets[i] - start);
    }

    // In a null bitmap: whether the value at column position `row` is null.
    bool is_null(uint32_t row) const {
        return (std::to_integer<unsigned>(data[row / 8]) >> (row % 8) & 1U) != 0;
    }

    // The bytes the block takes in memory.
    size_t memory_size() const {
        return sizeof(column_block) + data_size + (offsets ? sizeof(uint64_t) * uint64_t{num_values} : 0);
    }

    uint32_t first_value = 0;                // column position of the first value held
    uint32_t num_values = 0;                 // values held; 0 in a null bitmap
    uint32_t value_size = 0;                 // bytes per value; 0 for variable length
    uint64_t data_start = 0;                 // offset of `data` within the column's concatenated data
    uint64_t data_size = 0;                  // bytes of `data`
    std::unique_ptr<std::byte[]> data;       // the decoded data block, or the bitmap's words
    std::unique_ptr<uint64_t[]> offsets;     // variable length: each value's end in the column's data
};

}  // namespace velmora::merge_tree
