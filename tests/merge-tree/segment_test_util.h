// Helpers of the segment tests: a mixed schema whose key does not lead it (a
// STRING key element, then an INT64 one, with nullable fixed and variable
// columns around them), rows of it as plain values in segment order, writing
// them as a segment and reading a segment back whole or by key.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/material_tuple.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/segment.h"
#include "merge-tree/segment_creator.h"
#include "schema/descriptor.h"
#include "tests/common/material_test_util.h"

namespace segment_test {

using velmora::tx_timestamp;
using bytes = std::vector<std::byte>;
using type = corvane::corvane_type;

// Columns: v INT32 nullable, name STRING (key 0), s STRING nullable, id INT64
// (key 1), d DOUBLE. Mem-table elements: name, id, v, s, d.
inline velmora::schema::descriptor mixed_schema() {
    using velmora::schema::column_descriptor;
    return velmora::schema::descriptor(
        {column_descriptor("v", type::INT32, true), column_descriptor("name", type::STRING, false),
         column_descriptor("s", type::STRING, true), column_descriptor("id", type::INT64, false),
         column_descriptor("d", type::DOUBLE, false)},
        {velmora::NO_COLUMN, 0, velmora::NO_COLUMN, 1, velmora::NO_COLUMN});
}

struct row {
    std::string name;
    int64_t id = 0;
    tx_timestamp ts = 0;
    bool removal = false;
    std::optional<int32_t> v;
    std::optional<std::string> s;
    double d = 0;

    bool operator==(const row&) const = default;
    // Segment order: key ascending, then the newer version first.
    bool sorts_before(const row& other) const {
        return std::tie(name, id, other.ts) < std::tie(other.name, other.id, ts);
    }
    bool same_key(const row& other) const { return name == other.name && id == other.id; }
};

inline std::ostream& operator<<(std::ostream& out, const row& r) {
    out << "{" << r.name << "/" << r.id << " @" << r.ts << (r.removal ? " removal" : "") << " v=";
    if (r.v) {
        out << *r.v;
    } else {
        out << "null";
    }
    out << " s=" << (r.s ? "\"" + *r.s + "\"" : std::string("null")) << " d=" << r.d << "}";
    return out;
}

// prefix followed by the decimal number (kept out of operator+, which g++ 12
// at -O3 warns about wrongly).
inline std::string numbered(const char* prefix, long long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

inline void sort_rows(std::vector<row>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& b) { return a.sorts_before(b); });
}

template <typename T>
bytes encode(const T& value) {
    bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

inline bytes encode(const std::string& text) {
    return bytes(reinterpret_cast<const std::byte*>(text.data()),
                 reinterpret_cast<const std::byte*>(text.data()) + text.size());
}

inline velmora::value_view view(const bytes& b) { return corvane::bytes_view(b.data(), b.size()); }

// A row's material tuple (over memory it keeps), as the mem-table holds it.
class material_row {
public:
    material_row(const velmora::material_tuple_schema& schema, const row& r)
        : name(encode(r.name)), id(encode(r.id)), d(encode(r.d)), memory(64 + name.size() + (r.s ? r.s->size() : 0)) {
        if (r.v) {
            v = encode(*r.v);
        }
        if (r.s) {
            s = encode(*r.s);
        }
        velmora::tuple_view values{view(name), view(id), std::nullopt, std::nullopt, std::nullopt};
        if (!r.removal) {
            values[2] = v ? view(*v) : velmora::value_view();
            values[3] = s ? view(*s) : velmora::value_view();
            values[4] = view(d);
        }
        tuple = velmora::test::lay_out(schema, values, memory.data());
    }
    material_row(const material_row&) = delete;
    material_row& operator=(const material_row&) = delete;

    const velmora::material_tuple& get() const { return tuple; }

private:
    bytes name, id, d;
    std::optional<bytes> v, s;
    bytes memory;
    velmora::material_tuple tuple;
};

// A search key as a material tuple of the row schema.
class material_key : public material_row {
public:
    material_key(const velmora::material_tuple_schema& schema, const std::string& name, int64_t id)
        : material_row(schema, row{name, id, 0, true, std::nullopt, std::nullopt, 0}) {}
};

inline void write_segment(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                          const std::vector<row>& rows, size_t granularity) {
    const velmora::material_tuple_schema material_schema = schema.get_material_schema();
    velmora::merge_tree::segment_creator creator(directory, schema, material_schema, granularity);
    for (const row& r : rows) {
        const material_row m(material_schema, r);
        creator.add_row(r.ts, m.get(), r.removal);
    }
    creator.close();
}

inline std::string text_of(corvane::bytes_view b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

template <typename T>
T value_of(corvane::bytes_view b) {
    T value;
    std::memcpy(&value, b.data(), sizeof(T));
    return value;
}

// Row `p` of a pack holding all columns in schema order, then TX_TS.
inline row row_of(const velmora::merge_tree::column_reader_pack& pack, uint32_t p) {
    row r;
    r.v = pack.get_reader(0).value(p) ? std::optional<int32_t>(value_of<int32_t>(*pack.get_reader(0).value(p)))
                                       : std::nullopt;
    r.name = text_of(pack.get_reader(1).value_bytes(p));
    r.s = pack.get_reader(2).value(p) ? std::optional<std::string>(text_of(*pack.get_reader(2).value(p)))
                                       : std::nullopt;
    r.id = value_of<int64_t>(pack.get_reader(3).value_bytes(p));
    r.d = value_of<double>(pack.get_reader(4).value_bytes(p));
    r.ts = value_of<int64_t>(pack.get_reader(5).value_bytes(p));
    r.removal = pack.is_tombstone(p);
    return r;
}

// Every row of a segment of the mixed schema.
inline std::vector<row> read_segment(const velmora::merge_tree::segment& seg) {
    velmora::merge_tree::column_reader_pack pack;
    pack.prepare(seg, seg.get_schema().num_columns() + 1);
    std::vector<row> rows;
    for (uint32_t p = 0; p < seg.get_num_tuples(); ++p) {
        rows.push_back(row_of(pack, p));
    }
    return rows;
}

// What a removal reads back as: its key and timestamp, nulls, and the
// non-nullable DOUBLE's zero bytes.
inline row as_stored(row r) {
    if (r.removal) {
        r.v.reset();
        r.s.reset();
        r.d = 0;
    }
    return r;
}

inline std::vector<row> as_stored(std::vector<row> rows) {
    for (row& r : rows) {
        r = as_stored(r);
    }
    return rows;
}

}  // namespace segment_test
