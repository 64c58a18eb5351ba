// Turns the columns a read or scan asks for into reader slots of a segment:
// slot 0 is the TX_TS column, slots 1..k the key columns in key order, then
// each requested non-key column. Immutable after construction, so copies may
// be read from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "schema/descriptor.h"
#include "utils/bitset.h"

namespace velmora::merge_tree {

class column_picker {
public:
    struct no_output_t {};
    static constexpr no_output_t no_output{};

    // Every column of the schema, in schema order.
    explicit column_picker(const velmora::schema::descriptor& schema);
    // Only the slots needed to find a row version.
    column_picker(const velmora::schema::descriptor& schema, no_output_t);
    // One column; throws errors::error when the schema has no such column.
    column_picker(const velmora::schema::descriptor& schema, uint32_t column);
    // The columns whose bits are set, ascending; bits past the schema are ignored.
    column_picker(const velmora::schema::descriptor& schema, const velmora::utils::bitset& columns);
    column_picker(const column_picker&) = default;
    ~column_picker() = default;

    // Fills the slots for the requested columns; each must be a schema column.
    void arrange_columns(const velmora::schema::descriptor& schema, const std::vector<uint32_t>& requested);

    uint32_t num_columns() const { return static_cast<uint32_t>(column_map.size()); }
    uint32_t num_match_columns() const { return n_match_columns; }
    uint32_t num_output_columns() const { return static_cast<uint32_t>(output_index.size()); }
    uint32_t schema_index(uint32_t slot) const { return column_map[slot]; }
    uint32_t output_column_index(uint32_t position) const { return output_index[position]; }
    uint32_t memtab_tuple_element(uint32_t position) const { return memtab_index[position]; }
    // The slot of every requested column, in request order, as read_tuple takes it.
    const std::vector<uint32_t>& get_output_index() const { return output_index; }

private:
    std::vector<uint32_t> column_map;    // slot -> column number; the schema's column count is TX_TS
    std::vector<uint32_t> output_index;  // requested position -> slot
    std::vector<uint32_t> memtab_index;  // requested position -> mem-table element
    uint32_t n_match_columns = 0;        // key count plus one
};

}  // namespace velmora::merge_tree
