// The persistable's side that runs on its fallback segment, the one written
// from its mem-table: the point lookup, and the cursor's switch into the
// segment and its steps there. The segment never changes, so none of this
// needs the owner's lock; the cursor's pack is its own.
#include <cstring>
#include <limits>

#include "assertions/assertion_logger.h"
#include "common/material_tuple_cursor.h"
#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/segment.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree::mem_table {

search_result<flat_tuple> persistable::search_fallback(tx_timestamp read_ts, const material_tuple& key,
                                                       const column_picker& picker) const {
    return fallback->search(read_ts, key, picker);
}

void persistable::iterator::switch_to_fallback() {
    const segment& seg = *owner->fallback;
    pack.prepare_readers(seg, picker, picker.num_columns());
    pack.prepare_tombstone(seg);
    // A cursor that stood on a mem-table row goes on from that row in the
    // segment: in the run of rows with its key and timestamp, as many rows
    // from the run's end as the mem-table had after it. One that never stood
    // on a row starts at the first.
    std::size_t row = 0;
    if (entry_id != 0 && !exhausted) {
        const search_result<uint32_t> first = seg.position(cached_ts, cached_key, pack);
        if (first.index() != 3) {
            throw errors::error("Cursor failed to switch to a fallback segment");
        }
        // The run ends at the key's first older row, or with the key.
        const search_result<uint32_t> older = cached_ts == std::numeric_limits<tx_timestamp>::min()
                                                  ? search_result<uint32_t>{}
                                                  : seg.position(cached_ts - 1, cached_key, pack);
        const std::size_t end = older.index() == 3 ? std::get<uint32_t>(older) : seg.upper_bound(cached_key);
        if (end < std::size_t{std::get<uint32_t>(first)} + 1 + equal_after) {
            throw errors::error("Cursor failed to switch to a fallback segment");
        }
        row = end - 1 - equal_after;
    }
    position = row;
}

void persistable::iterator::update_cache_fallback() {
    if (position == NOT_SWITCHED) {
        switch_to_fallback();
    }
    const auto row = static_cast<uint32_t>(position);
    std::memcpy(&cached_ts, pack.get_reader(0).value_bytes(row).data(), sizeof(cached_ts));
    cached_tombstone = pack.is_tombstone(row);

    // The key laid out as in the mem-table, from readers 1..k.
    const column_t n = schema->num_fast_elements();
    std::size_t total = 0;
    for (column_t i = 0; i < n; ++i) {
        const auto& info = schema->get_element_info(i);
        total = (total + info.mask) & ~std::size_t{info.mask};
        total += info.size != 0 ? info.size : detail::VARLEN_LENGTH_SIZE + pack.get_reader(1 + i).value_bytes(row).size();
    }
    cached_key_data.assign(total + 15, std::byte{0});
    std::byte* out = cached_key_data.data();
    for (column_t i = 0; i < n; ++i) {
        const auto& info = schema->get_element_info(i);
        out = material_tuple_cursor::align(out, info.mask);
        const bytes_view value = pack.get_reader(1 + i).value_bytes(row);
        cached_key.set_element(i, out);
        if (info.size == 0) {
            detail::store_varlen_length(out, static_cast<uint32_t>(value.size()));
            out += detail::VARLEN_LENGTH_SIZE;
        }
        if (!value.empty()) {
            std::memcpy(out, value.data(), value.size());
        }
        out += value.size();
    }
}

bool persistable::iterator::get_next_tuple_fallback() {
    if (exhausted) {
        return false;
    }
    if (position == NOT_SWITCHED) {
        switch_to_fallback();
    }
    if (position + 1 >= owner->fallback->get_num_tuples()) {
        exhausted = true;
        return false;
    }
    ++position;
    update_cache_fallback();
    return true;
}

void persistable::iterator::read_tuple_fallback(tuple_view& row) {
    if (position == NOT_SWITCHED) {
        switch_to_fallback();
    }
    VELMORA_ASSERT(!exhausted, "read_tuple on a mem-table cursor without a current row");
    pack.read_tuple(static_cast<uint32_t>(position), picker.get_output_index(), row);
    if (cached_tombstone) {
        // A removal has no columns past its key, as in the mem-table.
        for (column_t i = 0; i < row.size(); ++i) {
            if (picker.output_column_index(i) >= picker.num_match_columns()) {
                row[i].reset();
            }
        }
    }
}

}  // namespace velmora::merge_tree::mem_table
