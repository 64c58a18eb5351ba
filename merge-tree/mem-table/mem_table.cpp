#include "merge-tree/mem-table/mem_table.h"

#include <utility>

#include "utils/exceptions.h"

namespace velmora::merge_tree::mem_table {

mem_table::mem_table(const schema::descriptor& schema, data_region::buffer_t buffer)
    : storage(buffer.get_data()),
      capacity(buffer.get_size()),
      per_column_size(schema.num_columns(), 0),
      elem_to_column(schema.get_memtab_elem_to_column()),
      buffer(std::move(buffer)) {}

void mem_table::insert(const parsed_tuple& row, tx_timestamp ts) {
    const tuple_size_t m = row.get_material_size();
    if (capacity < m) {
        throw errors::fatal_error("logic error: not enough space in a mem-table buffer");
    }
    const entry& e = index.insert(ts, row, storage);
    ++num_entries;
    total_size += m;
    storage += m;
    capacity -= m;

    // Material element i is schema column elem_to_column[i] in both a row and
    // a key, whose elements are the row's leading ones.
    const material_tuple_schema& ms = row.get_material_schema();
    for (column_t i = 0; i < e.tuple.num_elements(); ++i) {
        const material_tuple::element& element = e.tuple.get_element(i);
        if (ms.get_element_info(i).size == 0 && !element.is_null()) {
            per_column_size[elem_to_column[i]] += element.varlen_size();
        }
    }
}

}  // namespace velmora::merge_tree::mem_table
