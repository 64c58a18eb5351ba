// Test helpers for the mem-table: binary tuples built from plain values, a
// table of schemas a mem-table needs, and small memory regions to take
// buffers from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/material_tuple_schema.h"
#include "corvane/tuple/binary_tuple_builder.h"
#include "merge-tree/mem-table/data_region.h"
#include "merge-tree/parsed_tuple.h"
#include "schema/descriptor.h"
#include "storage/tuple_schema.h"
#include "utils/page_memory.h"

namespace velmora::test {

// One value of a test row: NULL, INT32, INT64 or STRING.
using value = std::variant<std::monostate, std::int32_t, std::int64_t, std::string>;

inline corvane::bytes_view as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

inline std::vector<std::byte> make_binary_tuple(const std::vector<value>& values) {
    corvane::binary_tuple_builder builder(static_cast<corvane::tuple_num_t>(values.size()));
    builder.start();
    for (const value& v : values) {
        if (const auto* i32 = std::get_if<std::int32_t>(&v)) {
            builder.claim_int32(*i32);
        } else if (const auto* i64 = std::get_if<std::int64_t>(&v)) {
            builder.claim_int64(*i64);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            builder.claim_varlen(as_bytes(*s));
        } else {
            builder.claim_null();
        }
    }
    builder.layout();
    for (const value& v : values) {
        if (const auto* i32 = std::get_if<std::int32_t>(&v)) {
            builder.append_int32(*i32);
        } else if (const auto* i64 = std::get_if<std::int64_t>(&v)) {
            builder.append_int64(*i64);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            builder.append_varlen(as_bytes(*s));
        } else {
            builder.append_null();
        }
    }
    return builder.build();
}

// Columns c0, c1, ... of the given types, all nullable, with the given key indexes.
inline schema::descriptor make_descriptor(const std::vector<corvane_type>& types, const std::vector<uint32_t>& keys) {
    std::vector<schema::column_descriptor> columns;
    for (std::size_t i = 0; i < types.size(); ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'c');
        columns.emplace_back(std::move(name), types[i], true);
    }
    return schema::descriptor(std::move(columns), keys);
}

// The schemas of one table, as a merge tree keeps them.
struct table {
    explicit table(schema::descriptor d)
        : schema(std::move(d)),
          row_schema(schema),
          key_schema(storage::key_only, schema),
          material_row(schema.get_material_schema()),
          material_key(schema.get_material_key_schema()) {}

    schema::descriptor schema;
    storage::tuple_schema row_schema;
    storage::tuple_schema key_schema;
    material_tuple_schema material_row;
    material_tuple_schema material_key;
};

// A binary tuple and its parse, kept together since the parse points into it.
struct parsed {
    parsed(const table& t, const std::vector<value>& values, bool key)
        : data(make_binary_tuple(values)),
          tuple(key ? t.key_schema : t.row_schema, key ? t.material_key : t.material_row,
                corvane::bytes_view(data), key) {}

    std::vector<std::byte> data;
    merge_tree::parsed_tuple tuple;
};

inline std::unique_ptr<parsed> row(const table& t, const std::vector<value>& values) {
    return std::make_unique<parsed>(t, values, false);
}

inline std::unique_ptr<parsed> key(const table& t, const std::vector<value>& values) {
    return std::make_unique<parsed>(t, values, true);
}

// A key as a material tuple in its own memory, for lookups.
struct material_key {
    material_key(const table& t, const std::vector<value>& values)
        : p(t, values, true), memory(p.tuple.get_material_size()), tuple(p.tuple.make_material_tuple(memory.data())) {}

    parsed p;
    std::vector<std::byte> memory;
    material_tuple tuple;
};

inline std::size_t page_size() { return utils::page_memory::get_instance().get_page_size(); }

// A region of `count` buffers of `buffer_size` bytes (whole pages).
inline std::shared_ptr<merge_tree::mem_table::data_region> make_region(std::size_t count, std::size_t buffer_size) {
    return std::make_shared<merge_tree::mem_table::data_region>(count * buffer_size, buffer_size);
}

}  // namespace velmora::test
