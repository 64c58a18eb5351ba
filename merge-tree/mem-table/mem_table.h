// The write buffer of one merge tree: rows bump-allocated as material tuples in
// one region buffer, ordered by a primary_key_index, with the byte counts the
// segment writer sizes its buffers by. Rows are never freed one by one; the
// buffer goes back to its region when the mem-table is destroyed. No lock of
// its own: the owning persistable orders the one writer against readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/mem-table/data_region.h"
#include "merge-tree/mem-table/entry.h"
#include "merge-tree/mem-table/primary_key_index.h"
#include "merge-tree/parsed_tuple.h"
#include "merge-tree/search_result.h"
#include "schema/descriptor.h"

namespace velmora::merge_tree::mem_table {

class mem_table {
public:
    mem_table(const schema::descriptor& schema, data_region::buffer_t buffer);
    mem_table(const mem_table&) = delete;
    mem_table& operator=(const mem_table&) = delete;

    // Stores the row; errors::fatal_error "logic error: not enough space in a
    // mem-table buffer" when its material size exceeds the free bytes.
    void insert(const parsed_tuple& row, tx_timestamp ts);

    bool fits(std::size_t size) const noexcept { return capacity >= size; }
    // The free bytes left.
    std::size_t max_size() const noexcept { return capacity; }

    search_result<std::reference_wrapper<const entry>> search(tx_timestamp read_ts,
                                                              const material_tuple_schema& key_schema,
                                                              const material_tuple& key) const {
        return index.search(read_ts, key_schema, key);
    }

    std::size_t get_num_entries() const noexcept { return num_entries; }
    // Bytes reserved by all stored rows.
    std::size_t get_total_size() const noexcept { return total_size; }
    const primary_key_index& get_index() const noexcept { return index; }
    primary_key_index::iterator begin() const noexcept { return index.begin(); }
    primary_key_index::iterator end() const noexcept { return index.end(); }
    // Per schema column the summed lengths of its present variable-length
    // values (0 for fixed-size columns).
    const std::vector<std::uint64_t>& get_per_column_size() const noexcept { return per_column_size; }

private:
    std::size_t num_entries = 0;                 // rows inserted
    std::size_t total_size = 0;                  // bytes of all rows stored
    std::byte* storage;                          // next free byte of the buffer
    std::size_t capacity;                        // free bytes left
    primary_key_index index;
    std::vector<std::uint64_t> per_column_size;  // per schema column
    std::vector<std::uint32_t> elem_to_column;   // per material element its schema column
    data_region::buffer_t buffer;                // owned; returns to its region with the mem-table
};

}  // namespace velmora::merge_tree::mem_table
