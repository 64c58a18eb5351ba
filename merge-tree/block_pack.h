// The blocks of one segment that a point search reads, by the reader slots of
// a column picker: each block is fetched through the block cache when a value
// in it is first asked for and held until the pack goes, so the views handed
// out stay valid for that long. Belongs to one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "merge-tree/block_cache.h"
#include "merge-tree/column_picker.h"

namespace velmora::merge_tree {

class segment;

class block_pack {
public:
    // The segment and the picker must outlive the pack.
    block_pack(const segment& seg, const column_picker& picker);
    block_pack(const block_pack&) = delete;
    block_pack& operator=(const block_pack&) = delete;

    uint32_t num_slots() const { return static_cast<uint32_t>(slots.size()); }
    // The bytes of the slot's column at the row, as column_reader::value_bytes gives them.
    corvane::bytes_view value_bytes(uint32_t slot, uint32_t row);
    // The value, empty when the column's null bitmap marks the row.
    velmora::value_view value(uint32_t slot, uint32_t row);
    // Whether the segment has a tombstone column and its byte at the row is not 0.
    bool is_tombstone(uint32_t row);
    // One value per listed slot, as column_reader_pack::read_tuple gives them.
    void read_tuple(uint32_t row, const std::vector<uint32_t>& output, velmora::tuple_view& tuple);

private:
    struct column_blocks {
        uint32_t column = 0;                       // the segment's column number
        std::vector<block_cache::block_ptr> held;  // blocks fetched so far, the latest last
        block_cache::block_ptr null_bitmap;        // fetched with the first value asked for
    };

    const column_block& block_holding(column_blocks& c, uint32_t row);

    const segment& seg;
    std::vector<column_blocks> slots;  // one per picker slot
    column_blocks tombstones;          // the tombstone column, when the segment has one
};

}  // namespace velmora::merge_tree
