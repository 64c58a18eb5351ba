// The loaded column readers of one segment, in the slots of a column picker,
// with the segment's optional tombstone reader; reads one row out of them.
// Belongs to one thread at a time; the views it hands out point into the
// readers' data and stay valid while the pack lives and is not cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/types.h"
#include "merge-tree/column_file_reader.h"

namespace velmora::merge_tree {

class column_reader_pack {
public:
    column_reader_pack() = default;
    column_reader_pack(column_reader_pack&&) noexcept = default;
    column_reader_pack& operator=(column_reader_pack&&) noexcept = default;
    column_reader_pack(const column_reader_pack&) = delete;
    column_reader_pack& operator=(const column_reader_pack&) = delete;
    ~column_reader_pack() = default;

    // Whether a tombstone reader exists and its byte at the row is not 0.
    bool is_tombstone(uint32_t row) const;

    // One value per listed slot; a slot and row past the readers are not checked.
    void read_tuple(uint32_t row, const std::vector<uint32_t>& slots, velmora::tuple_view& tuple) const;

    void clear();

private:
    std::vector<column_reader> readers;             // each loaded whole, in slot order
    std::optional<column_reader> tombstone_reader;  // the segment's "_tombstone" file
};

}  // namespace velmora::merge_tree
