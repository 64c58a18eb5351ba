// The 10-column mixed schema of the segment benchmarks (an INT64 key, then
// nine columns of mixed types, three of them nullable) and its rows written
// straight into a segment writer: row r has the key 2r.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/material_tuple.h"
#include "merge-tree/segment_creator.h"
#include "schema/descriptor.h"

namespace mixed_segment_rows {

inline velmora::schema::descriptor schema() {
    using velmora::schema::column_descriptor;
    using type = corvane::corvane_type;
    std::vector<column_descriptor> columns{
        column_descriptor("id", type::INT64, false),   column_descriptor("a", type::INT32, false),
        column_descriptor("b", type::INT64, true),     column_descriptor("c", type::DOUBLE, false),
        column_descriptor("d", type::STRING, true),    column_descriptor("e", type::INT16, false),
        column_descriptor("f", type::STRING, false),   column_descriptor("g", type::TIMESTAMP, false),
        column_descriptor("h", type::BOOLEAN, true),   column_descriptor("i", type::UUID, false)};
    std::vector<uint32_t> key(columns.size(), velmora::NO_COLUMN);
    key[0] = 0;
    return velmora::schema::descriptor(std::move(columns), std::move(key));
}

// Rows 0 to `rows` - 1, all at timestamp `ts`, their random columns from `seed`.
inline void write(velmora::merge_tree::segment_creator& creator, const velmora::material_tuple_schema& ms,
                  uint32_t rows, velmora::tx_timestamp ts, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<std::byte> memory(256);
    for (uint32_t row = 0; row < rows; ++row) {
        velmora::material_tuple tuple(ms.num_elements());
        std::byte* p = memory.data();
        const auto put = [&](velmora::column_t element, const void* value, size_t size) {
            std::memcpy(p, value, size);
            tuple.set_element(element, p);
            p += (size + 7) & ~size_t{7};
        };
        const auto put_text = [&](velmora::column_t element, const std::string& text) {
            const auto n = static_cast<uint32_t>(text.size());
            std::memcpy(p, &n, 4);
            std::memcpy(p + 4, text.data(), n);
            tuple.set_element(element, p);
            p += (4 + n + 7) & ~size_t{7};
        };
        const int64_t id = int64_t{row} * 2;
        const int32_t a = static_cast<int32_t>(gen() % 1000);
        const int64_t b = static_cast<int64_t>(gen());
        const double c = static_cast<double>(row) / 3;
        const int16_t e = static_cast<int16_t>(row % 100);
        std::byte g[12] = {};
        std::memcpy(g, &id, sizeof(id));
        const std::byte h{static_cast<unsigned char>(row & 1)};
        std::byte i[16] = {};
        std::memcpy(i, &b, sizeof(b));
        put(0, &id, 8);
        put(1, &a, 4);
        if (row % 3 != 0) {
            put(2, &b, 8);
        }
        put(3, &c, 8);
        if (row % 5 != 0) {
            put_text(4, "text-" + std::to_string(row % 977));
        }
        put(5, &e, 2);
        put_text(6, std::to_string(gen() % 100000));
        put(7, g, 12);
        if (row % 2 == 0) {
            put(8, &h, 1);
        }
        put(9, i, 16);
        creator.add_row(ts, tuple, false);
    }
}

}  // namespace mixed_segment_rows
