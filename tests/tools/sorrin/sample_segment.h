// Segments for the sorrin tests: rows given as one engine value per column
// (in column order, NULL disengaged), written in the order given by the
// engine's own segment writer with the process's key index granularity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/material_tuple.h"
#include "merge-tree/segment_creator.h"
#include "schema/descriptor.h"
#include "tests/common/material_test_util.h"

namespace sorrin_test {

using bytes = std::vector<std::byte>;

template <typename T>
bytes le(T value) {
    bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

inline bytes text(const std::string& s) {
    return bytes(reinterpret_cast<const std::byte*>(s.data()), reinterpret_cast<const std::byte*>(s.data()) + s.size());
}

struct sample_row {
    velmora::tx_timestamp ts;
    bool removal;
    std::vector<std::optional<bytes>> values;  // per column; the key columns lead the schema
};

// The schema's key columns must lead it, so that column order is element order.
inline void write_segment(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                          const std::vector<sample_row>& rows) {
    const velmora::material_tuple_schema material_schema = schema.get_material_schema();
    velmora::merge_tree::segment_creator creator(directory, schema, material_schema);
    for (const sample_row& r : rows) {
        velmora::tuple_view values;
        std::size_t size = 64;
        for (const auto& v : r.values) {
            values.push_back(v ? velmora::value_view(corvane::bytes_view(v->data(), v->size())) : velmora::value_view());
            size += 16 + (v ? v->size() : 0);
        }
        bytes memory(size);
        const velmora::material_tuple tuple = velmora::test::lay_out(material_schema, values, memory.data());
        creator.add_row(r.ts, tuple, r.removal);
    }
    creator.close();
}

}  // namespace sorrin_test
