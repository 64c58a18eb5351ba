// The bytes the writers put on disk stay exactly what they were: for a table
// of schemas with every value type, NULLs, removals, versions and NUMBER and
// DECIMAL values at the edges of 64 and 128 bits, every file that the
// mem-table writer and a merge tree (tiny mem-tables and column blocks,
// flushes, level merges, a low watermark that drops versions) leave on disk
// must have the size and content hash listed in golden/written_files.txt,
// which an earlier build's writers produced. A mismatch prints the lines that
// differ.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/config.h"
#include "merge-tree/mem-table/mem_table.h"
#include "merge-tree/merge_tree.h"
#include "merge-tree/parsed_tuple.h"
#include "merge-tree/segment.h"
#include "tests/support/edge_elements.h"
#include "tests/merge-tree/tree_test_util.h"
#include "utils/hash.h"

namespace velmora::merge_tree {
namespace {

namespace fs = std::filesystem;
namespace edge = test::edge;
using edge::bytes;
using schema::column_descriptor;

constexpr std::size_t MEMTABLE_BYTES = 256 << 10;
constexpr std::size_t BLOCK_VALUES = 16;

struct golden_case {
    std::string name;
    schema::descriptor schema;
    std::uint64_t rows;
};

schema::descriptor with_keys(std::vector<column_descriptor> columns, std::vector<uint32_t> keys) {
    return schema::descriptor(std::move(columns), std::move(keys));
}

std::vector<golden_case> cases() {
    std::vector<column_descriptor> every{column_descriptor("k", corvane_type::INT64, false)};
    for (int t = static_cast<int>(corvane_type::BOOLEAN); t <= static_cast<int>(corvane_type::NUMBER); ++t) {
        every.emplace_back(fmt::format("t{}", t), static_cast<corvane_type>(t), true);
    }
    every.emplace_back("number_required", corvane_type::NUMBER, false);
    every.emplace_back("decimal_required", corvane_type::DECIMAL, false);
    std::vector<uint32_t> every_keys(every.size(), NO_COLUMN);
    every_keys[0] = 0;
    return {
        {"every_type", with_keys(std::move(every), std::move(every_keys)), 1500},
        {"number_key",
         with_keys({column_descriptor("n", corvane_type::NUMBER, false), column_descriptor("d", corvane_type::DECIMAL, true),
                    column_descriptor("i", corvane_type::INT32, true), column_descriptor("s", corvane_type::STRING, true)},
                   {0, NO_COLUMN, NO_COLUMN, NO_COLUMN}),
         2500},
        // Key order differs from column order: name, then d.
        {"decimal_key_second",
         with_keys({column_descriptor("s", corvane_type::STRING, true), column_descriptor("d", corvane_type::DECIMAL, false),
                    column_descriptor("name", corvane_type::STRING, false),
                    column_descriptor("n", corvane_type::NUMBER, true)},
                   {NO_COLUMN, 1, 0, NO_COLUMN}),
         2500},
    };
}

// Row x's element of key column `column`: a small set of keys, so that keys
// come back in later rows as newer versions.
bytes key_element(corvane_type type, std::uint64_t x, uint32_t column) {
    switch (type) {
        case corvane_type::INT64:
            return edge::int_element(static_cast<std::int64_t>((x * 37) % 1009) - 500, 8, x);
        case corvane_type::NUMBER:
            return edge::number((x * 7) % 211);
        case corvane_type::DECIMAL:
            return edge::decimal((x * 5) % 97);
        default:
            return edge::element(type, (x * 3) % 23 + column);
    }
}

bytes row_element(const schema::descriptor& schema, std::uint64_t x, uint32_t column) {
    const corvane_type type = schema.get_column_type(column);
    if (schema.is_pkey_column(column)) {
        return key_element(type, x, column);
    }
    if (schema.get_column_info(column).nullable && edge::mix(x * 64 + column) % 6 == 0) {
        return {};
    }
    return edge::element(type, x * 31 + column);
}

bytes row_tuple(const schema::descriptor& schema, std::uint64_t x) {
    std::vector<bytes> elements;
    for (uint32_t c = 0; c < schema.num_columns(); ++c) {
        elements.push_back(row_element(schema, x, c));
    }
    return edge::raw_tuple_builder(static_cast<corvane::tuple_num_t>(elements.size())).build(elements);
}

bytes key_tuple(const schema::descriptor& schema, std::uint64_t x) {
    std::vector<bytes> elements;
    for (uint32_t column : schema.get_pkey_positions()) {
        elements.push_back(key_element(schema.get_column_type(column), x, column));
    }
    return edge::raw_tuple_builder(static_cast<corvane::tuple_num_t>(elements.size())).build(elements);
}

bool is_removal(std::uint64_t x) { return x % 9 == 8; }

// Every row of the case in one mem-table, written as one segment.
void write_memtable_segment(const golden_case& c, const fs::path& directory) {
    const test::table t(c.schema);
    const auto region = test::make_region(1, 64 << 20);
    mem_table::mem_table table(c.schema, region->get_buffer());
    for (std::uint64_t x = 0; x < c.rows; ++x) {
        const bool removal = is_removal(x);
        const bytes data = removal ? key_tuple(c.schema, x) : row_tuple(c.schema, x);
        const parsed_tuple parsed(removal ? t.key_schema : t.row_schema, removal ? t.material_key : t.material_row,
                                  corvane::bytes_view(data.data(), data.size()), removal);
        table.insert(parsed, static_cast<tx_timestamp>(x + 1));
    }
    segment written(directory, c.schema, table);
}

// The rows through a merge tree; halfway through, versions below a low
// watermark start to be dropped by merges.
void write_tree(const golden_case& c, const fs::path& directory) {
    merge_tree tree(c.schema, directory);
    for (std::uint64_t x = 0; x < c.rows; ++x) {
        if (x == c.rows / 2) {
            // No merge in flight may see the watermark early.
            tree.flush_memtable();
            tree.set_low_watermark(static_cast<tx_timestamp>(x / 2));
        }
        const rowid_t rowid(static_cast<std::int64_t>(x), -static_cast<std::int64_t>(x));
        const auto ts = static_cast<tx_timestamp>(x + 1);
        if (is_removal(x)) {
            const bytes key = key_tuple(c.schema, x);
            tree.remove(ts, rowid, corvane::bytes_view(key.data(), key.size()));
        } else {
            const bytes row = row_tuple(c.schema, x);
            tree.upsert(ts, rowid, corvane::bytes_view(row.data(), row.size()));
        }
    }
}

// "<prefix>/<path> <size> <hash>" for every file under `root`.
std::vector<std::string> list_files(const fs::path& root, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) {
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const utils::block_hash h =
            utils::calculate_hash(reinterpret_cast<const std::byte*>(content.data()), content.size());
        lines.push_back(fmt::format("{}/{} {} {:016x}{:016x}", prefix, fs::relative(e.path(), root).string(),
                                    content.size(), h[0], h[1]));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> read_fixture() {
    std::ifstream in(GOLDEN_FILE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The lines of `a` that `b` lacks; both sorted.
std::vector<std::string> missing_from(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

TEST(written_bytes_golden, every_file_is_byte_for_byte_what_the_writers_wrote_before) {
    test::configure_tiny_trees(MEMTABLE_BYTES, 16, 2);
    config::get_config().set_merge_tree_column_block_size_hint(BLOCK_VALUES);
    const test::temp_dir dir;
    std::vector<std::string> actual;
    for (const golden_case& c : cases()) {
        write_memtable_segment(c, dir / (c.name + "_memtable"));
        write_tree(c, dir / (c.name + "_tree"));
        for (const char* writer : {"_memtable", "_tree"}) {
            const auto files = list_files(dir / (c.name + writer), c.name + writer);
            actual.insert(actual.end(), files.begin(), files.end());
        }
    }
    std::sort(actual.begin(), actual.end());
    std::vector<std::string> expected = read_fixture();
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty()) << "no fixture at " << GOLDEN_FILE;
    EXPECT_EQ(missing_from(actual, expected), std::vector<std::string>{}) << "files written differently or anew";
    EXPECT_EQ(missing_from(expected, actual), std::vector<std::string>{}) << "files no longer written so";
}

}  // namespace
}  // namespace velmora::merge_tree
