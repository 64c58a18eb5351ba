// Test helpers for the storage tuple encoding: raw binary tuples written byte
// by byte (so that forms the builder never writes can be fed to the parser),
// schemas made from type lists, and parsing into a material tuple.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/material_tuple.h"
#include "common/material_tuple_builder.h"
#include "schema/descriptor.h"
#include "storage/tuple_parser.h"
#include "storage/tuple_schema.h"
#include "tests/common/engine_values.h"

namespace velmora::test {

inline bytes raw(std::initializer_list<int> values) {
    bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

// A binary tuple with 1-byte offsets (or 4-byte ones when the values need
// them); an empty element is NULL.
inline bytes binary_tuple(const std::vector<bytes>& elements) {
    std::size_t total = 0;
    for (const bytes& e : elements) {
        total += e.size();
    }
    const std::size_t width = total < 256 ? 1 : 4;
    bytes out{static_cast<std::byte>(width == 1 ? 0 : 2)};
    std::size_t end = 0;
    for (const bytes& e : elements) {
        end += e.size();
        for (std::size_t i = 0; i < width; ++i) {
            out.push_back(static_cast<std::byte>(end >> (8 * i)));
        }
    }
    for (const bytes& e : elements) {
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

// Columns c0, c1, ... of the given types, all nullable, with the given key indexes.
inline schema::descriptor make_schema(const std::vector<corvane_type>& types, const std::vector<uint32_t>& keys) {
    std::vector<schema::column_descriptor> columns;
    for (std::size_t i = 0; i < types.size(); ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'c');
        columns.emplace_back(std::move(name), types[i], true);
    }
    return schema::descriptor(std::move(columns), keys);
}

// A parsed material tuple with the memory it lives in.
struct parsed_tuple {
    std::vector<std::byte> memory;
    material_tuple tuple;
};

inline parsed_tuple parse_material(const storage::tuple_schema& ts, const material_tuple_schema& ms,
                                   const bytes& tuple) {
    storage::tuple_parser parser(ts, bytes_view(tuple));
    const auto values = parser.parse();
    parsed_tuple out;
    out.memory.resize(parser.get_material_size(ms, values));
    material_tuple_builder builder(out.memory.data());
    parser.make_material_tuple(builder, ms, values);
    out.tuple = builder.steal_tuple();
    return out;
}

}  // namespace velmora::test
