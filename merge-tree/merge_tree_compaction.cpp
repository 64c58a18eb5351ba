// Full compaction: every mem-table written, then all data merged into the
// last level, on the caller's thread under the exclusive lock.
#include "merge-tree/merge_tree.h"

namespace velmora::merge_tree {

tree_level merge_tree::make_full_compaction() {
    exclusive_lock lock(modification_mutex);
    if (removed) {
        return {};
    }
    do_flush_memtable(lock);
    const tree_state_ptr current = get_state();
    if (current->levels.empty()) {
        return {};
    }
    auto state = std::make_shared<tree_state>(*current);
    try {
        full_compaction(*state, get_low_watermark(), namer, get_row_material_schema(), commit_to(*state));
    } catch (...) {
        // The published state stays, whole on disk: the segments the merges
        // replaced were not marked, and no directory is swept while frozen
        // mem-tables and scans may read it. The layouts saved meanwhile list
        // only durable segments, so a reopen loads either.
        replaced_segments.clear();
        throw;
    }
    update_state(state);
    retire_replaced_segments();
    return state->levels.back();
}

}  // namespace velmora::merge_tree
