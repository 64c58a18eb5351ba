/*
 * Keeps a schema's column list and the maps between column, key and mem-table order in step. The
 * constructor, add_column and drop_column change the column list first and then pass a key list to
 * initialize_positions, which checks it and derives the other maps. The material schemas are read
 * off those maps.
 */
#include "schema/descriptor.h"

#include <utility>

#include "utils/exceptions.h"

namespace velmora::schema {

// The columns must be in place before the body runs, because initialize_positions takes the column
// count from them.
descriptor::descriptor(std::vector<column_descriptor> columns, std::vector<uint32_t> column_to_pkey, uint32_t ver)
    : ver(ver), columns(std::move(columns)) {
    initialize_positions(std::move(column_to_pkey));
}

// A linear scan in which the lowest index wins; check_column_names_for_files finds repeated names
// by getting back an earlier index than its own.
uint32_t descriptor::get_column_index(const std::string& name) const {
    for (uint32_t i = 0; i < num_columns(); i++) {
        if (columns[i].name == name) {
            return i;
        }
    }
    return NO_COLUMN;
}

void descriptor::initialize_positions(std::vector<uint32_t> new_column_to_pkey) {
    const size_t n = columns.size();
    if (new_column_to_pkey.size() != n) {
        throw errors::fatal_error("Column number mismatch");
    }
    // The key columns are counted first because the non-key elements start at k.
    uint32_t k = 0;
    for (uint32_t p : new_column_to_pkey) {
        k += p != NO_COLUMN ? 1 : 0;
    }

    // Built aside and swapped in at the end, so a refused key changes nothing.
    std::vector<uint32_t> new_pkey_positions(k, NO_COLUMN);
    // For columns A, B, C with key indexes {1, NO_COLUMN, 0}, k is 2, the key positions become {2,
    // 0}, the elements of the columns {1, 2, 0} and the inverse {2, 0, 1}: C, A, then B.
    std::vector<uint32_t> new_column_to_memtab(n);
    uint32_t next_non_key = k;
    for (uint32_t c = 0; c < n; c++) {
        const uint32_t p = new_column_to_pkey[c];
        if (p == NO_COLUMN) {
            new_column_to_memtab[c] = next_non_key++;
            continue;
        }
        // With k key columns the key indexes must be exactly 0..k-1: one out of
        // range or repeated leaves some key index without a column.
        if (p >= k || new_pkey_positions[p] != NO_COLUMN) {
            throw errors::fatal_error("Gap in primary key definition");
        }
        new_pkey_positions[p] = c;
        new_column_to_memtab[c] = p;
    }

    // The key took elements 0..k-1 and the others k..n-1, so this inverse fills each slot exactly
    // once.
    std::vector<uint32_t> new_memtab_to_column(n);
    for (uint32_t c = 0; c < n; c++) {
        new_memtab_to_column[new_column_to_memtab[c]] = c;
    }

    column_to_pkey = std::move(new_column_to_pkey);
    pkey_positions = std::move(new_pkey_positions);
    column_to_memtab_elem = std::move(new_column_to_memtab);
    memtab_elem_to_column = std::move(new_memtab_to_column);
}

material_tuple_schema descriptor::get_material_schema() const {
    material_tuple_schema schema(num_columns(), num_pkey_columns());
    // The first num_pkey_columns() elements are the key, with the same types in the same order as
    // in get_material_key_schema.
    for (uint32_t column : memtab_elem_to_column) {
        schema.append(columns[column].type, column);
    }
    return schema;
}

material_tuple_schema descriptor::get_material_key_schema() const {
    material_tuple_schema schema(num_pkey_columns(), num_pkey_columns());
    for (uint32_t j = 0; j < num_pkey_columns(); j++) {
        schema.append(columns[pkey_positions[j]].type, j);
    }
    return schema;
}

// The new column is the last non-key one, so it gets the last mem-table element and the existing
// elements keep their places. The version does not change.
void descriptor::add_column(const column_descriptor& column) {
    std::vector<uint32_t> new_column_to_pkey = column_to_pkey;
    new_column_to_pkey.push_back(NO_COLUMN);
    columns.push_back(column);
    initialize_positions(std::move(new_column_to_pkey));
}

void descriptor::drop_column(uint32_t index) {
    if (index >= columns.size()) {
        throw errors::fatal_error("Column index out of range");
    }
    // Removing a key column would leave a gap in the key indexes, which initialize_positions
    // refuses.
    if (is_pkey_column(index)) {
        throw errors::fatal_error("Primary key columm cannot be dropped");
    }
    // Key indexes do not change; the key columns after `index` move down one
    // place, which initialize_positions derives from the shortened lists.
    std::vector<uint32_t> new_column_to_pkey = column_to_pkey;
    new_column_to_pkey.erase(new_column_to_pkey.begin() + index);
    columns.erase(columns.begin() + index);
    initialize_positions(std::move(new_column_to_pkey));
}

// The key positions and the column count determine the other maps, so those need no comparison.
// Size, precision, scale, length and compression do not count.
bool operator==(const descriptor& a, const descriptor& b) {
    return a.version() == b.version() && a.get_pkey_positions() == b.get_pkey_positions() &&
           a.get_columns() == b.get_columns();
}

}  // namespace velmora::schema
