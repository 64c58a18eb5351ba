// Keeping a tree's levels within their capacities: level a holds at most
// F^a segments (F = MERGE_TREE_FANOUT), and a level over capacity pushes one
// segment's worth of data down per merge; a full compaction pushes everything
// into the last level. Both change a state that is not published yet, on the
// one thread that owns the tree's write path, and commit after every merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/merge_helper.h"
#include "merge-tree/seqno.h"
#include "merge-tree/tree_state.h"

namespace velmora::merge_tree {

// The tree's commit: saves the layout of the state being changed, then marks
// the helper's retired segments for removal.
using commit_function = std::function<void(std::optional<merge_helper>)>;

// The segment capacity of a level: F^level, F read from the configuration at
// the first call and kept for the life of the process.
size_t get_max_size(level_t level);
// F^level for a given F, saturating at the largest size_t.
uint64_t level_capacity(level_t level, uint64_t fanout);

// Pushes data down from every level over capacity, in place: a level whose
// next one is empty swaps with it, the last level gets an empty one appended,
// and otherwise a randomly chosen segment (rand()) is merged down and committed.
void compact_levels(tree_state& state, tx_timestamp rts, seqno_helper& namer, const material_tuple_schema& row_schema,
                    const commit_function& commit);

// Moves every level's data into the last level (each merge committed), then
// moves the last level down while it is over capacity; returns its segments.
tree_level full_compaction(tree_state& state, tx_timestamp rts, seqno_helper& namer,
                           const material_tuple_schema& row_schema, const commit_function& commit);

}  // namespace velmora::merge_tree
