// What a read or scan of a merge tree looks at: the mem-tables that hold rows
// not yet in the tree state (the frozen ones oldest first, the active one
// last) and the tree state, taken together so that every row is in exactly
// one of them. Owning it keeps all of them alive; one thread at a time.
#pragma once

#include <vector>

#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/tree_state.h"

namespace velmora::merge_tree {

struct snapshot {
    using memtables_t = std::vector<mem_table::memtable_ptr>;

    snapshot() = default;
    snapshot(memtables_t memtables, tree_state_ptr state) : memtables(std::move(memtables)), state(std::move(state)) {}
    snapshot(snapshot&&) noexcept = default;
    snapshot& operator=(snapshot&&) noexcept = default;
    snapshot(const snapshot&) = delete;
    snapshot& operator=(const snapshot&) = delete;

    memtables_t memtables;  // frozen oldest first, then the active one
    tree_state_ptr state;   // the levels the mem-tables are not in yet
};

}  // namespace velmora::merge_tree
