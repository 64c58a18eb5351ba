#include "merge-tree/block_pack.h"

#include "merge-tree/segment.h"

namespace velmora::merge_tree {

block_pack::block_pack(const segment& seg, const column_picker& picker) : seg(seg), slots(picker.num_columns()) {
    for (uint32_t slot = 0; slot < picker.num_columns(); ++slot) {
        slots[slot].column = picker.schema_index(slot);
    }
    tombstones.column = seg.tombstone_column_id();
}

const column_block& block_pack::block_holding(column_blocks& c, uint32_t row) {
    // A binary search probes rows close together: the block last fetched first.
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) {
        if ((*it)->holds(row)) {
            return **it;
        }
    }
    c.held.push_back(seg.read_block(c.column, seg.get_column_reader(c.column).block_of(row)));
    return *c.held.back();
}

corvane::bytes_view block_pack::value_bytes(uint32_t slot, uint32_t row) {
    return block_holding(slots[slot], row).value_bytes(row);
}

velmora::value_view block_pack::value(uint32_t slot, uint32_t row) {
    column_blocks& c = slots[slot];
    const column_reader& reader = seg.get_column_reader(c.column);
    if (reader.get_column_info().nullable) {
        if (!c.null_bitmap) {
            c.null_bitmap = seg.read_block(c.column, reader.null_bitmap_block());
        }
        if (c.null_bitmap->is_null(row)) {
            return std::nullopt;
        }
    }
    return block_holding(c, row).value_bytes(row);
}

bool block_pack::is_tombstone(uint32_t row) {
    return seg.get_tombstone_column() && block_holding(tombstones, row).value_bytes(row)[0] != std::byte{0};
}

void block_pack::read_tuple(uint32_t row, const std::vector<uint32_t>& output, velmora::tuple_view& tuple) {
    tuple.resize(output.size());
    for (size_t i = 0; i < output.size(); ++i) {
        tuple[i] = value(output[i], row);
    }
}

}  // namespace velmora::merge_tree
