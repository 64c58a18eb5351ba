// Helpers of the merged scan tests: one small table (c0 INT64 key, c1 INT64
// and c2 STRING, both nullable), row versions as plain values, mem-tables and
// segments holding them, snapshots over them, and a scan read out as plain rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/merge_tree_iterator.h"
#include "merge-tree/segment.h"
#include "merge-tree/snapshot.h"
#include "merge-tree/tree_state.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/bitset.h"

namespace velmora::merge_tree::scan_test {

// One version of a row; c1 is the payload, c2 its text.
struct version {
    std::int64_t key = 0;
    tx_timestamp ts = 0;
    bool removal = false;
    std::int64_t payload = 0;
};

// A row as a scan hands it out (the requested columns only).
struct row {
    std::optional<std::int64_t> c0;
    std::optional<std::int64_t> c1;
    std::optional<std::string> c2;

    bool operator==(const row&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const row& r) {
    out << "{";
    out << (r.c0 ? std::to_string(*r.c0) : std::string("-")) << ", ";
    out << (r.c1 ? std::to_string(*r.c1) : std::string("-")) << ", ";
    out << (r.c2 ? *r.c2 : std::string("-")) << "}";
    return out;
}

// The payload's columns: c1 NULL for multiples of 7, c2 NULL for multiples of 5.
inline std::optional<std::int64_t> c1_of(std::int64_t payload) {
    return payload % 7 == 0 ? std::nullopt : std::optional<std::int64_t>(payload);
}
inline std::optional<std::string> c2_of(std::int64_t payload) {
    if (payload % 5 == 0) {
        return std::nullopt;
    }
    std::string text("p");
    text += std::to_string(payload);
    return text;
}

// The whole row of a live version, as a scan of every column returns it.
inline row full_row(const version& v) { return row{v.key, c1_of(v.payload), c2_of(v.payload)}; }

class scan_env {
public:
    static constexpr std::size_t BUFFER_SIZE = 1 << 20;
    static constexpr std::size_t GRANULARITY = 4;

    scan_env()
        : t(test::make_descriptor({corvane_type::INT64, corvane_type::INT64, corvane_type::STRING}, {0, NO_COLUMN, NO_COLUMN})),
          region(test::make_region(16, BUFFER_SIZE)) {}

    // A mem-table holding the versions (at most one per key and timestamp).
    mem_table::memtable_ptr memtable(const std::vector<version>& versions) const {
        auto p = std::make_shared<mem_table::persistable>(t.schema, region->get_buffer());
        for (const version& v : versions) {
            const rowid_t rowid(v.key, v.ts);
            if (v.removal) {
                p->insert(test::key(t, {v.key})->tuple, v.ts, rowid);
            } else {
                const test::value c1 = c1_of(v.payload) ? test::value(*c1_of(v.payload)) : test::value();
                const test::value c2 = c2_of(v.payload) ? test::value(*c2_of(v.payload)) : test::value();
                p->insert(test::row(t, {v.key, c1, c2})->tuple, v.ts, rowid);
            }
        }
        return p;
    }

    // A segment holding the versions, written from a mem-table of them.
    std::shared_ptr<segment> make_segment(const std::vector<version>& versions) {
        const mem_table::memtable_ptr p = memtable(versions);
        return write_fallback_segment(*p);
    }

    // The mem-table's rows as a new segment (not yet handed to it).
    std::shared_ptr<segment> write_fallback_segment(const mem_table::persistable& p) {
        return std::make_shared<segment>(next_segment_path(), t.schema, p.get_memtable(), GRANULARITY);
    }

    std::filesystem::path next_segment_path() { return dir.path() / std::to_string(++segments); }

    // memtables oldest first, then the active one; levels from level 0.
    static snapshot make_snapshot(snapshot::memtables_t memtables, levels_type levels) {
        return snapshot(std::move(memtables), std::make_shared<tree_state>(std::move(levels), persisted_row_tag()));
    }

    utils::bitset all_columns() const { return utils::bitset(t.schema.num_columns(), true); }

    std::unique_ptr<merge_tree_iterator> scan(snapshot snap, tx_timestamp ts) const {
        return scan(std::move(snap), ts, all_columns());
    }
    std::unique_ptr<merge_tree_iterator> scan(snapshot snap, tx_timestamp ts, const utils::bitset& columns) const {
        return std::make_unique<merge_tree_iterator>(t.schema, std::move(snap), ts, columns);
    }

    // The next row of a scan over the given columns, or nothing at the end.
    static std::optional<row> next_row(merge_tree_iterator& it, const utils::bitset& columns) {
        std::optional<row> out;
        const bool more = it.get_next([&](const tuple_view& values) {
            row r;
            std::size_t i = 0;
            const auto take = [&]() { return values.at(i++); };
            if (columns.size() > 0 && columns[0]) {
                r.c0 = as_int(take());
            }
            if (columns.size() > 1 && columns[1]) {
                r.c1 = as_int(take());
            }
            if (columns.size() > 2 && columns[2]) {
                const value_view v = take();
                r.c2 = v ? std::optional<std::string>(std::string(reinterpret_cast<const char*>(v->data()), v->size()))
                         : std::nullopt;
            }
            EXPECT_EQ(i, values.size());
            out = r;
        });
        EXPECT_EQ(more, out.has_value());
        return out;
    }

    static std::vector<row> read_all(merge_tree_iterator& it, const utils::bitset& columns) {
        std::vector<row> rows;
        while (std::optional<row> r = next_row(it, columns)) {
            rows.push_back(*r);
        }
        return rows;
    }

    std::vector<row> read_all(merge_tree_iterator& it) const { return read_all(it, all_columns()); }

    test::table t;
    std::shared_ptr<mem_table::data_region> region;
    const test::temp_dir dir;
    int segments = 0;

private:
    static std::optional<std::int64_t> as_int(const value_view& v) {
        if (!v) {
            return std::nullopt;
        }
        std::int64_t x;
        EXPECT_EQ(v->size(), sizeof(x));
        std::memcpy(&x, v->data(), sizeof(x));
        return x;
    }
};

}  // namespace velmora::merge_tree::scan_test
