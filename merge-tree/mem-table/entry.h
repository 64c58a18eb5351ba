// One stored row version of a mem-table: its timestamp, its material tuple
// (the element array in a slab of the index, the bytes in the mem-table
// buffer) and whether it is a removal. A removal holds the key elements only.
// Entries move between tree nodes but their element arrays do not, which gives
// each entry an id that no other entry of the mem-table shares while the
// mem-table lives.
#pragma once

#include <cstdint>

#include "common/material_tuple.h"
#include "common/types.h"

namespace velmora::merge_tree::mem_table {

struct entry {
    tx_timestamp tx_ts = 0;  // the version's timestamp
    material_tuple tuple;    // the row, or the key alone for a removal
    bool tombstone = false;  // true for a removal

    // The address of the element array: unique also for rows without key
    // elements, which have no key bytes to point to.
    std::uintptr_t id() const noexcept { return reinterpret_cast<std::uintptr_t>(tuple.element_array()); }
};

}  // namespace velmora::merge_tree::mem_table
