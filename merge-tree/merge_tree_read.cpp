// Snapshots and point reads: the newest source holding a version visible at
// the read timestamp decides, mem-tables newest first, then the levels.
#include "merge-tree/merge_tree.h"
#include "merge-tree/parsed_tuple.h"
#include "storage/tuple_builder.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree {

snapshot merge_tree::take_snapshot() const {
    std::shared_lock lock(memtables_mutex);
    snapshot::memtables_t memtables(locked_memtables.begin(), locked_memtables.end());
    if (active_memtable) {
        memtables.push_back(active_memtable);
    }
    // Under the same lock as a finished flush's swap: each row is in exactly
    // one of the mem-tables or the state.
    return snapshot(std::move(memtables), get_state());
}

std::unique_ptr<merge_tree_iterator> merge_tree::get_iterator(tx_timestamp ts,
                                                              const velmora::utils::bitset& columns) const {
    std::shared_lock lock(modification_mutex);
    return std::make_unique<merge_tree_iterator>(schema, take_snapshot(), ts, columns);
}

bool merge_tree::if_exists(const snapshot& snap, tx_timestamp ts, const material_tuple& key,
                           const column_picker& picker, const std::function<void(const tuple_view&)>& routine) const {
    for (auto it = snap.memtables.rbegin(); it != snap.memtables.rend(); ++it) {
        search_result<flat_tuple> found = (*it)->search(ts, key, picker);
        if (std::holds_alternative<tombstone_t>(found)) {
            return false;
        }
        if (auto* row = std::get_if<flat_tuple>(&found)) {
            routine(row->as_view());
            return true;
        }
    }
    return snap.state->if_exists(ts, key, picker, routine);
}

std::vector<std::byte> merge_tree::read_internal(tx_timestamp ts, corvane::bytes_view key,
                                                 const snapshot& snap) const {
    const parsed_tuple parsed(*key_tuple_schema, key_material_schema, key, true);
    std::vector<std::byte> memory(parsed.get_material_size());
    const material_tuple material_key = parsed.make_material_tuple(memory.data());
    storage::tuple_builder builder(get_row_schema());
    const column_picker picker(schema);
    std::vector<std::byte> result;
    if_exists(snap, ts, material_key, picker, [&](const tuple_view& row) { result = builder.build(row); });
    return result;
}

std::vector<std::byte> merge_tree::read(tx_timestamp ts, corvane::bytes_view key) {
    if (dropped.load() || key.empty()) {
        return {};
    }
    std::shared_lock lock(modification_mutex);
    const snapshot snap = take_snapshot();
    return read_internal(ts, key, snap);
}

merge_tree::read_result merge_tree::read(corvane::bytes_view key, column_t column) {
    if (dropped.load() || key.empty()) {
        return {};
    }
    std::shared_lock lock(modification_mutex);
    if (column >= schema.num_columns()) {
        throw errors::error("Column index exceeds column count");
    }
    const parsed_tuple parsed(*key_tuple_schema, key_material_schema, key, true);
    std::vector<std::byte> memory(parsed.get_material_size());
    const material_tuple material_key = parsed.make_material_tuple(memory.data());
    const column_picker picker(schema, column);
    const snapshot snap = take_snapshot();
    read_result out;
    out.found = if_exists(snap, NEWEST, material_key, picker, [&out](const tuple_view& row) {
        if (row[0]) {
            out.result.emplace(row[0]->begin(), row[0]->end());
        }
    });
    return out;
}

persisted_row_tag merge_tree::get_last_persisted_row_tag() const { return get_state()->last_persisted; }

}  // namespace velmora::merge_tree
