// Helpers of the merge-tree tests: a small table (INT64 key "k", nullable
// INT64 "v", nullable STRING "s"), its rows and keys as binary tuples, rows
// read back as plain values, a tree directory per test, and the config of tiny
// mem-tables that every merge-tree test program sets before its first tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "corvane/tuple/binary_tuple_parser.h"
#include "merge-tree/merge_tree.h"
#include "schema/descriptor.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "tests/utils/temp_dir.h"

namespace velmora::test {

// Mem-table buffers of `memtable_bytes`, a region of `buffers` of them, and
// the fan-out; per process, so call before the first tree is made.
inline void configure_tiny_trees(std::size_t memtable_bytes, std::size_t buffers, std::size_t fanout) {
    config& c = config::get_config();
    c.set_memtable_max_size(memtable_bytes);
    c.set_data_region_size(memtable_bytes * buffers);
    c.set_merge_tree_fanout(fanout);
    c.set_merge_tree_segment_key_index_granularity(4);
}

inline schema::descriptor tree_schema() {
    return schema::descriptor({schema::column_descriptor("k", corvane_type::INT64, false),
                               schema::column_descriptor("v", corvane_type::INT64, true),
                               schema::column_descriptor("s", corvane_type::STRING, true)},
                              {0, NO_COLUMN, NO_COLUMN});
}

// One row's non-key values; a string is never empty (the tuple format reads
// an empty value as NULL).
struct row_value {
    std::optional<std::int64_t> v;
    std::optional<std::string> s;

    bool operator==(const row_value&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const row_value& r) {
    out << "{v=" << (r.v ? std::to_string(*r.v) : "null") << " s=" << (r.s ? *r.s : "null") << "}";
    return out;
}

inline std::vector<std::byte> row_bytes(std::int64_t k, const row_value& r) {
    return make_binary_tuple({k, r.v ? value(*r.v) : value(), r.s ? value(*r.s) : value()});
}

inline std::vector<std::byte> key_bytes(std::int64_t k) { return make_binary_tuple({k}); }

// A point read's binary tuple as values; none when the read found nothing.
inline std::optional<row_value> decode_row(const std::vector<std::byte>& bytes, std::int64_t expected_key) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    corvane::binary_tuple_parser parser(3, corvane::bytes_view(bytes.data(), bytes.size()));
    const auto k = parser.get_next();
    EXPECT_EQ(corvane::binary_tuple_parser::get_int64(k), expected_key);
    row_value r;
    if (const auto v = parser.get_next(); !v.empty()) {
        r.v = corvane::binary_tuple_parser::get_int64(v);
    }
    if (const auto s = parser.get_next(); !s.empty()) {
        const auto text = corvane::binary_tuple_parser::get_varlen(s);
        r.s = std::string(reinterpret_cast<const char*>(text.data()), text.size());
    }
    return r;
}

inline std::optional<row_value> read_row(merge_tree::merge_tree& tree, tx_timestamp ts, std::int64_t k) {
    const auto key = key_bytes(k);
    return decode_row(tree.read(ts, corvane::bytes_view(key.data(), key.size())), k);
}

inline void upsert(merge_tree::merge_tree& tree, tx_timestamp ts, std::int64_t k, const row_value& r,
                   const rowid_t& rowid = rowid_t()) {
    const auto bytes = row_bytes(k, r);
    tree.upsert(ts, rowid, corvane::bytes_view(bytes.data(), bytes.size()));
}

inline bool remove(merge_tree::merge_tree& tree, tx_timestamp ts, std::int64_t k, const rowid_t& rowid = rowid_t()) {
    const auto key = key_bytes(k);
    return tree.remove(ts, rowid, corvane::bytes_view(key.data(), key.size()));
}

// The entries directly under a directory, by name.
inline std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The sequence numbers of each level of a tree's current state.
inline std::vector<std::vector<seqno_t>> level_seqnos(const merge_tree::merge_tree& tree) {
    std::vector<std::vector<seqno_t>> out;
    for (const auto& level : tree.get_state()->levels) {
        auto& seqnos = out.emplace_back();
        for (const auto& seg : level) {
            seqnos.push_back(seg->get_seqno());
        }
    }
    return out;
}

}  // namespace velmora::test
