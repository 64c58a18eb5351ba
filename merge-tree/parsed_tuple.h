// velmora::merge_tree::parsed_tuple: one binary tuple (a row to upsert, or a
// key to remove) parsed against its tuple schema and sized for the material
// schema it is to be stored in, so that a writer can check that it fits before
// it takes the tree lock. Keeps both schemas and the tuple bytes by reference:
// all three must outlive it. One thread per parsed tuple.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/material_tuple.h"
#include "common/material_tuple_builder.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "storage/tuple_parser.h"
#include "storage/tuple_schema.h"

namespace velmora::merge_tree {

class parsed_tuple {
public:
    // Parses and sizes the tuple; any failure is errors::error "failed to parse
    // tuple: " and the cause. A key tuple is stored as a removal.
    parsed_tuple(const storage::tuple_schema& schema, const material_tuple_schema& material_schema,
                 corvane::bytes_view data, bool key_tuple);
    parsed_tuple(const storage::tuple_schema&& schema, const material_tuple_schema& material_schema,
                 corvane::bytes_view data, bool key_tuple) = delete;
    parsed_tuple(const storage::tuple_schema& schema, const material_tuple_schema&& material_schema,
                 corvane::bytes_view data, bool key_tuple) = delete;
    parsed_tuple(const storage::tuple_schema& schema, const material_tuple_schema& material_schema,
                 const std::vector<std::byte>&& data, bool key_tuple) = delete;
    parsed_tuple(const storage::tuple_schema& schema, const material_tuple_schema& material_schema,
                 const std::string&& data, bool key_tuple) = delete;
    parsed_tuple(const parsed_tuple&) = delete;
    parsed_tuple& operator=(const parsed_tuple&) = delete;
    // Leaves its element list's storage to the next tuple parsed on the thread.
    ~parsed_tuple();

    const storage::tuple_parser& get_parser() const noexcept { return parser; }
    const storage::tuple_parser::binary_tuple_view& get_tuple() const noexcept { return tuple; }
    const storage::tuple_schema& get_schema() const noexcept { return schema; }
    const material_tuple_schema& get_material_schema() const noexcept { return material_schema; }
    // Bytes to reserve for the material tuple wherever it is placed.
    tuple_size_t get_material_size() const noexcept { return material_size; }
    bool is_key() const noexcept { return key_tuple; }

    // Builds the material tuple at `storage`, which has get_material_size() bytes.
    material_tuple make_material_tuple(std::byte* storage) const;
    // The same over an element array the caller lends the tuple: one element
    // per material schema element, alive as long as the tuple.
    material_tuple make_material_tuple(std::byte* storage, material_tuple::element* array) const;
    // The binary tuple of the key columns alone, in key order.
    std::vector<std::byte> build_key_tuple() const;

private:
    const storage::tuple_schema& schema;              // layout of the binary tuple
    storage::tuple_parser parser;                     // over the caller's bytes
    storage::tuple_parser::binary_tuple_view tuple;   // the parsed element views
    const material_tuple_schema& material_schema;     // the form the row is stored in
    tuple_size_t material_size = 0;                   // get_material_size of the parser
    bool key_tuple;                                   // only the key columns: a removal
};

}  // namespace velmora::merge_tree
