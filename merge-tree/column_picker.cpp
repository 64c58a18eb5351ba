/*
 * Builds three parallel lookups from a list of requested columns. Each constructor only prepares
 * that list; arrange_columns checks it and does the mapping. Slots for matching come first
 * whatever is requested, so an empty request still leaves them in place.
 */
#include "merge-tree/column_picker.h"

#include <numeric>

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::merge_tree {

column_picker::column_picker(const velmora::schema::descriptor& schema) {
    std::vector<uint32_t> all(schema.num_columns());
    std::iota(all.begin(), all.end(), 0u);
    arrange_columns(schema, all);
}

column_picker::column_picker(const velmora::schema::descriptor& schema, no_output_t) {
    arrange_columns(schema, {});
}

column_picker::column_picker(const velmora::schema::descriptor& schema, uint32_t column) {
    arrange_columns(schema, {column});
}

column_picker::column_picker(const velmora::schema::descriptor& schema, const velmora::utils::bitset& columns) {
    std::vector<uint32_t> requested;
    for (size_t c = columns.find_first(); c < schema.num_columns(); c = columns.find_next(c)) {
        requested.push_back(static_cast<uint32_t>(c));
    }
    arrange_columns(schema, requested);
}

void column_picker::arrange_columns(const velmora::schema::descriptor& schema,
                                    const std::vector<uint32_t>& requested) {
    const uint32_t count = schema.num_columns();
    // Checked before anything is cleared, so a bad column number throws with the earlier
    // arrangement intact.
    for (uint32_t c : requested) {
        if (c >= count) {
            throw errors::error(fmt::format("Column {} requested from a schema of {} columns", c, count));
        }
    }
    const auto& key_positions = schema.get_pkey_positions();
    const auto& column_to_pkey = schema.get_column_to_pkey();
    const auto& column_to_memtab = schema.get_column_to_memtab_elem();

    n_match_columns = static_cast<uint32_t>(key_positions.size()) + 1;
    column_map.clear();
    output_index.clear();
    memtab_index.clear();
    // The column count is one past the last real column number, so it cannot clash with one.
    column_map.push_back(count);
    column_map.insert(column_map.end(), key_positions.begin(), key_positions.end());
    for (uint32_t c : requested) {
        memtab_index.push_back(column_to_memtab[c]);
        if (column_to_pkey[c] != velmora::NO_COLUMN) {
            // A requested key column reuses its matching slot, shifted by one for slot 0. With 5
            // columns, keys {2, 0} and request {0, 3}, column_map becomes {5, 2, 0, 3} and
            // output_index {2, 3}.
            output_index.push_back(column_to_pkey[c] + 1);
        } else {
            // The size before the push is the new slot's number, so these two lines must keep
            // their order.
            output_index.push_back(static_cast<uint32_t>(column_map.size()));
            column_map.push_back(c);
        }
    }
}

}  // namespace velmora::merge_tree
