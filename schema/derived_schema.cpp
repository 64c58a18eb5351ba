/*
 * Derives a query's schemas by copying the selected columns and giving them a new key: none for
 * the output, all of them for grouping. The table's own key plays no part.
 */
#include "schema/derived_schema.h"

#include <utility>
#include <vector>

namespace velmora::schema {

namespace {

std::vector<column_descriptor> selected_columns(const descriptor& schema, const utils::bitset& columns) {
    std::vector<column_descriptor> result;
    // Relies on the bit search returning an index not below the column count once no set bit is
    // left.
    for (size_t i = columns.find_first(); i < schema.num_columns(); i = columns.find_next(i)) {
        result.push_back(schema.get_column_info(static_cast<uint32_t>(i)));
    }
    return result;
}

}  // namespace

descriptor make_output_schema(const descriptor& schema, const utils::bitset& columns) {
    std::vector<column_descriptor> selected = selected_columns(schema, columns);
    // The descriptor refuses a key list without one entry per column, so a missing key is spelled
    // out.
    std::vector<uint32_t> no_key(selected.size(), NO_COLUMN);
    return descriptor(std::move(selected), std::move(no_key));
}

descriptor make_group_set_schema(const descriptor& schema, const utils::bitset& columns) {
    std::vector<column_descriptor> selected = selected_columns(schema, columns);
    std::vector<uint32_t> key(selected.size());
    // Selecting columns 1 and 4 gives key {0, 1}: old column 4 becomes column 1 and key index 1.
    for (uint32_t j = 0; j < key.size(); j++) {
        key[j] = j;
    }
    return descriptor(std::move(selected), std::move(key));
}

}  // namespace velmora::schema
