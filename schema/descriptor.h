// A table schema: the columns in column order, which of them form the primary
// key and in which key order, and the mem-table element order derived from it
// (key columns first in key order, then the others in column order). Every map
// is rebuilt by initialize_positions, which refuses inconsistent keys. A value
// type: copy it freely; concurrent readers are safe, a writer is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/material_tuple_schema.h"
#include "schema/column_descriptor.h"

namespace velmora {

// Stands for no column, or for a column outside the key, in the schema's maps.
inline constexpr uint32_t NO_COLUMN = 0xFFFFFFFF;

}  // namespace velmora

namespace velmora::schema {

class descriptor {
public:
    // One column record of the schema bytes.
    struct column_record {
        column_descriptor column;
        uint32_t key_index;  // NO_COLUMN for a non-key column
    };

    descriptor() = default;
    // Throws errors::fatal_error when column_to_pkey does not describe a key.
    descriptor(std::vector<column_descriptor> columns, std::vector<uint32_t> column_to_pkey, uint32_t ver = 0);

    uint32_t version() const { return ver; }
    uint32_t num_columns() const { return static_cast<uint32_t>(columns.size()); }
    uint32_t num_pkey_columns() const { return static_cast<uint32_t>(pkey_positions.size()); }

    // Column accessors; `i` must be below num_columns().
    const column_descriptor& get_column_info(uint32_t i) const { return columns[i]; }
    const std::string& get_column_name(uint32_t i) const { return columns[i].name; }
    corvane::corvane_type get_column_type(uint32_t i) const { return columns[i].type; }
    bool is_pkey_column(uint32_t i) const { return column_to_pkey[i] != NO_COLUMN; }
    // The first column named exactly `name`, or NO_COLUMN.
    uint32_t get_column_index(const std::string& name) const;

    const std::vector<column_descriptor>& get_columns() const { return columns; }
    const std::vector<uint32_t>& get_column_to_pkey() const { return column_to_pkey; }
    const std::vector<uint32_t>& get_pkey_positions() const { return pkey_positions; }
    const std::vector<uint32_t>& get_column_to_memtab_elem() const { return column_to_memtab_elem; }
    const std::vector<uint32_t>& get_memtab_elem_to_column() const { return memtab_elem_to_column; }

    // Takes the key index of every column and derives the other maps. Throws
    // errors::fatal_error, leaving the schema as it was, when the list does not
    // have one entry per column or the key indexes are not exactly 0..k-1.
    void initialize_positions(std::vector<uint32_t> column_to_pkey);

    // The schema bytes (the schema file's content), and one column record.
    std::vector<std::byte> serialize() const;
    static void serialize_column(std::vector<std::byte>& bytes, const column_descriptor& column, uint32_t key_index);

    // Reads the schema bytes at `ptr`, at most `size` of them, replaces the
    // whole schema and leaves `ptr` after the last byte read. Bytes that do not
    // hold a schema throw errors::error (errors::fatal_error for an unknown type
    // or an inconsistent key) and leave both the schema and `ptr` unchanged.
    void deserialize(const std::byte*& ptr, size_t size);
    void deserialize(const std::vector<std::byte>& bytes);
    // Reads one column record from [ptr, end) and advances `ptr` past it.
    static column_record deserialize_column(const std::byte*& ptr, const std::byte* end);

    // The schema file: stored through a temporary file renamed into place, so
    // that `path` always holds either the old or the new schema (the steps
    // pass the "schema." failpoints of utils::replace_file). Loading refuses,
    // as a new tree does, names that cannot name a column file; its errors
    // end with " in schema file " and the path, and leave the schema as it was.
    void store_to_file(const std::filesystem::path& path) const;
    void load_from_file(const std::filesystem::path& path);

    // Material layouts of a whole row (elements in mem-table order, each with
    // its column index) and of a key (key order, key index), the key aligned.
    material_tuple_schema get_material_schema() const;
    material_tuple_schema get_material_key_schema() const;

    // Schema changes; no engine path uses them.
    void add_column(const column_descriptor& column);
    void drop_column(uint32_t index);

private:
    uint32_t ver = 0;                            // schema version, carried through files and copies
    std::vector<column_descriptor> columns;      // in column order
    std::vector<uint32_t> column_to_pkey;        // per column its key index, or NO_COLUMN
    std::vector<uint32_t> pkey_positions;        // per key index its column index
    std::vector<uint32_t> column_to_memtab_elem;  // per column its mem-table element index
    std::vector<uint32_t> memtab_elem_to_column;  // per mem-table element its column index
};

// Same version, key order and columns (type, nullability and name of each).
bool operator==(const descriptor& a, const descriptor& b);

}  // namespace velmora::schema
