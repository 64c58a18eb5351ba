// The key index file on its own: its byte layout, which rows its entries
// name, the granules a key search returns against a plain scan of the keys,
// rebuilding a missing file byte for byte, and the damage the loader refuses.
// The key columns are written by hand; the schema's key does not lead it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/compare.h"
#include "merge-tree/column_file.h"
#include "merge-tree/column_file_creator.h"
#include "merge-tree/primary_index.h"
#include "tests/common/material_test_util.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "tests/support/byte_literals.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using column_file_test::read_bytes;
using column_file_test::write_bytes;
using velmora::material_tuple;
using velmora::material_tuple_schema;
using velmora::NO_COLUMN;
using velmora::merge_tree::column_creator;
using velmora::merge_tree::column_file;
using velmora::merge_tree::primary_index;
using velmora::merge_tree::primary_index_creator;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using type = corvane::corvane_type;
using bytes = std::vector<std::byte>;

// (v INT32 nullable, name STRING key 0, id INT64 key 1): the key elements are
// a variable-length one and then an 8-byte aligned one.
descriptor make_schema() {
    return descriptor({column_descriptor("v", type::INT32, true), column_descriptor("name", type::STRING, false),
                       column_descriptor("id", type::INT64, false)},
                      {NO_COLUMN, 0, 1});
}

struct key {
    std::string name;
    int64_t id;

    bool operator==(const key&) const = default;
    auto operator<=>(const key&) const = default;
};

bytes text(const std::string& s) { return bytes(reinterpret_cast<const std::byte*>(s.data()),
                                                reinterpret_cast<const std::byte*>(s.data()) + s.size()); }
bytes int64(int64_t v) {
    bytes out(8);
    std::memcpy(out.data(), &v, 8);
    return out;
}

// A segment directory holding only what the index reads: the column files of
// the key columns and "_index".
class key_segment {
public:
    key_segment(const velmora::test::temp_dir& dir, std::vector<key> keys)
        : directory(dir.path()), keys(std::move(keys)), schema(make_schema()),
          material_schema(schema.get_material_schema()) {
        for (const auto& c : schema.get_columns()) {
            columns.emplace_back(directory, c);
        }
        columns.emplace_back(directory, column_descriptor::TX_TS);
        column_creator names(directory, schema.get_column_info(1));
        column_creator ids(directory, schema.get_column_info(2));
        for (const key& k : this->keys) {
            const bytes n = text(k.name);
            const bytes i = int64(k.id);
            names.add_value(corvane::bytes_view(n.data(), n.size()));
            ids.add_value(corvane::bytes_view(i.data(), i.size()));
        }
        names.close();
        ids.close();
    }

    // "_index" as the segment writer makes it: every G-th key, then the last.
    void write_index(size_t granularity) const {
        primary_index_creator creator;
        for (size_t row = 0; row < keys.size(); row += granularity) {
            add(creator, keys[row]);
        }
        add(creator, keys.back());
        creator.finalize(directory);
    }

    primary_index open(size_t granularity) const {
        return primary_index(directory, schema, material_schema, columns, static_cast<uint32_t>(keys.size()),
                             granularity);
    }

    // A search key as a material tuple of the row schema.
    material_tuple probe(const key& k) const {
        memory.emplace_back(64);
        const bytes n = text(k.name);
        const bytes i = int64(k.id);
        return velmora::test::lay_out(material_schema,
                                      {corvane::bytes_view(n.data(), n.size()), corvane::bytes_view(i.data(), 8),
                                       std::nullopt},
                                      memory.back().data());
    }

    key entry_key(const primary_index& index, uint32_t j) const {
        const material_tuple& e = index.get_entry(j);
        const corvane::bytes_view n = e.get_element_bytes(material_schema, 0);
        int64_t id;
        std::memcpy(&id, e.get_element_bytes(material_schema, 1).data(), 8);
        return {std::string(reinterpret_cast<const char*>(n.data()), n.size()), id};
    }

    fs::path index_path() const { return directory / primary_index::FILENAME; }

    const fs::path directory;
    const std::vector<key> keys;
    const descriptor schema;
    const material_tuple_schema material_schema;
    std::vector<column_file> columns;

private:
    void add(primary_index_creator& creator, const key& k) const {
        const bytes n = text(k.name);
        const bytes i = int64(k.id);
        creator.add_value(true, 3, corvane::bytes_view(n.data(), n.size()));
        creator.add_value(false, 7, corvane::bytes_view(i.data(), i.size()));
    }

    mutable std::vector<std::vector<std::byte>> memory;  // backs the probes
};

std::vector<key> numbered_keys(size_t count) {
    std::vector<key> keys;
    for (size_t i = 0; i < count; ++i) {
        std::string name("k");
        name += std::to_string(100000 + i);
        keys.push_back({name, static_cast<int64_t>(i)});
    }
    return keys;
}

// Runs of one key's versions crossing granules, long and short, with gaps.
std::vector<key> runs_of_versions() {
    std::vector<key> keys;
    const size_t run_lengths[] = {1, 9, 2, 4, 13, 1, 1, 5, 8, 3};
    for (size_t r = 0; r < std::size(run_lengths); ++r) {
        for (size_t v = 0; v < run_lengths[r]; ++v) {
            keys.push_back({r % 2 == 0 ? "a" : "bb", static_cast<int64_t>(r * 10)});
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(primary_index, entries_are_laid_out_from_the_start_of_the_file) {
    const velmora::test::temp_dir dir;
    key_segment segment(dir, {{"ab", 7}});
    segment.write_index(512);
    // Length 2, "ab", two bytes of padding to the 8-byte id; the second entry repeats it.
    const bytes entry = velmora::test::bytes_of({2, 0, 0, 0, 'a', 'b', 0, 0, 7, 0, 0, 0, 0, 0, 0, 0});
    bytes both = entry;
    both.insert(both.end(), entry.begin(), entry.end());
    EXPECT_EQ(read_bytes(segment.index_path()), both);

    const primary_index index = segment.open(512);
    ASSERT_EQ(index.num_entries(), 2u);
    EXPECT_EQ(index.num_granules(), 1u);
    EXPECT_EQ(segment.entry_key(index, 0), (key{"ab", 7}));
    EXPECT_EQ(segment.entry_key(index, 1), (key{"ab", 7}));
    EXPECT_EQ(index.find_granules(segment.probe({"ab", 7})), primary_index::granules(0, 1));
    EXPECT_EQ(index.granule_rows({0, 1}), std::make_pair(0u, 1u));
    EXPECT_EQ(index.find_granules(segment.probe({"aa", 7})), primary_index::granules(0, 0));
    const auto after = index.find_granules(segment.probe({"ab", 8}));
    EXPECT_EQ(index.granule_rows(after), std::make_pair(0u, 1u)) << "the last granule runs to the last row";
}

TEST(primary_index, entries_name_every_granule_start_and_the_last_row) {
    struct row_case {
        size_t rows;
        std::vector<uint32_t> entry_rows;
    };
    const row_case cases[] = {{1000, {0, 512, 999}}, {1024, {0, 512, 1023}}, {512, {0, 511}}, {513, {0, 512, 512}}};
    for (const auto& c : cases) {
        const velmora::test::temp_dir dir;
        const key_segment segment(dir, numbered_keys(c.rows));
        segment.write_index(512);
        const primary_index index = segment.open(512);
        ASSERT_EQ(index.num_entries(), c.entry_rows.size()) << c.rows << " rows";
        for (uint32_t j = 0; j < index.num_entries(); ++j) {
            EXPECT_EQ(index.entry_row(j), c.entry_rows[j]) << c.rows << " rows, entry " << j;
            EXPECT_EQ(segment.entry_key(index, j), segment.keys[c.entry_rows[j]]) << c.rows << " rows, entry " << j;
        }
    }
}

// Every row holding the key lies in the rows of its granules, and a key the
// granules rule out is nowhere.
TEST(primary_index, granules_hold_every_row_of_the_key) {
    const velmora::test::temp_dir dir;
    key_segment segment(dir, runs_of_versions());
    segment.write_index(4);
    const primary_index index = segment.open(4);

    std::vector<key> probes = segment.keys;
    for (const key& k : segment.keys) {
        probes.push_back({k.name, k.id - 1});
        probes.push_back({k.name, k.id + 1});
    }
    probes.push_back({"", 0});
    probes.push_back({"zzz", 0});
    for (const key& probe : probes) {
        const auto g = index.find_granules(segment.probe(probe));
        const auto [first, last] = index.granule_rows(g);
        ASSERT_LE(first, last);
        ASSERT_LE(last, segment.keys.size());
        for (size_t row = 0; row < segment.keys.size(); ++row) {
            if (segment.keys[row] == probe) {
                EXPECT_TRUE(row >= first && row < last)
                    << probe.name << "/" << probe.id << " at row " << row << " outside [" << first << ", " << last
                    << ")";
            }
        }
        if (g.first == g.second) {
            EXPECT_EQ(std::count(segment.keys.begin(), segment.keys.end(), probe), 0);
        }
    }
}

TEST(primary_index, missing_file_is_rebuilt_from_the_key_columns_byte_for_byte) {
    for (size_t granularity : {size_t{4}, size_t{7}, size_t{512}}) {
        const velmora::test::temp_dir dir;
        const key_segment segment(dir, runs_of_versions());
        segment.write_index(granularity);
        const bytes written = read_bytes(segment.index_path());
        fs::remove(segment.index_path());

        const primary_index index = segment.open(granularity);
        EXPECT_EQ(read_bytes(segment.index_path()), written) << "granularity " << granularity;
        EXPECT_FALSE(fs::exists(segment.index_path().string() + "_tmp"));
        EXPECT_EQ(index.num_entries(), (segment.keys.size() + granularity - 1) / granularity + 1);
    }
}

TEST(primary_index, another_granularity_is_detected) {
    const velmora::test::temp_dir dir;
    const key_segment segment(dir, numbered_keys(10));
    segment.write_index(4);
    try {
        segment.open(512);
        FAIL() << "an index of 4-row granules opened with 512";
    } catch (const errors::error& e) {
        EXPECT_NE(std::string(e.what()).find("MERGE_TREE_SEGMENT_KEY_INDEX_GRANULARITY"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(segment.open(2), errors::error);
    EXPECT_NO_THROW(segment.open(4));
}

std::string load_error(const key_segment& segment) {
    try {
        const primary_index index = segment.open(4);
        return "";
    } catch (const errors::error& e) {
        return e.what();
    }
}

TEST(primary_index, damaged_files_are_refused) {
    const velmora::test::temp_dir dir;
    const key_segment segment(dir, numbered_keys(10));
    segment.write_index(4);
    const bytes good = read_bytes(segment.index_path());
    const std::string path = segment.index_path().string();

    struct damage {
        const char* name;
        std::function<void(bytes&)> edit;
        std::string message;
    };
    const damage cases[] = {
        {"empty", [](bytes& b) { b.clear(); }, "Index is empty: " + path},
        {"one byte more", [](bytes& b) { b.push_back(std::byte{0}); }, "Index is corrupted: " + path},
        {"one entry less", [](bytes& b) { b.erase(b.end() - 24, b.end()); }, "Index is corrupted: " + path},
        {"one entry more",
         [](bytes& b) { b.insert(b.end(), b.end() - 24, b.end()); }, "Index is corrupted: " + path},
        {"length past the end", [](bytes& b) { b[0] = std::byte{0xFF}; }, "Index is corrupted: " + path},
        {"length of four gigabytes",
         [](bytes& b) { std::fill(b.begin(), b.begin() + 4, std::byte{0xFF}); }, "Index is corrupted: " + path},
        {"entries out of order", [](bytes& b) { b[4 + 1] = std::byte{'9'}; }, "Index is corrupted: " + path},
    };
    for (const auto& c : cases) {
        bytes damaged = good;
        c.edit(damaged);
        write_bytes(segment.index_path(), damaged);
        const std::string message = load_error(segment);
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.name << ": " << message;
    }

    // Every truncation is refused; no change to a byte crashes or reads outside the file.
    for (size_t length = 0; length < good.size(); ++length) {
        write_bytes(segment.index_path(), bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_NE(load_error(segment), "") << "truncated to " << length;
    }
    for (size_t at = 0; at < good.size(); ++at) {
        bytes damaged = good;
        damaged[at] = ~damaged[at];
        write_bytes(segment.index_path(), damaged);
        try {
            const primary_index index = segment.open(4);
            for (const key& k : segment.keys) {
                const auto [first, last] = index.granule_rows(index.find_granules(segment.probe(k)));
                EXPECT_LE(first, last);
                EXPECT_LE(last, segment.keys.size());
            }
        } catch (const errors::error&) {
        }
    }
}

TEST(primary_index, duplicate_links_the_file) {
    const velmora::test::temp_dir dir;
    const key_segment segment(dir, numbered_keys(5));
    segment.write_index(4);
    fs::create_directory(dir / "copy");
    primary_index::duplicate(dir.path(), dir / "copy");
    EXPECT_TRUE(fs::equivalent(dir / "copy" / primary_index::FILENAME, segment.index_path()));
    try {
        primary_index::duplicate(dir.path(), dir / "copy");
        FAIL() << "linked over an existing file";
    } catch (const errors::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(segment.index_path().string()), std::string::npos) << e.what();
    }
}

TEST(primary_index, segment_without_rows_has_no_index) {
    const velmora::test::temp_dir dir;
    const descriptor schema = make_schema();
    const material_tuple_schema material_schema = schema.get_material_schema();
    std::vector<column_file> columns;
    for (const auto& c : schema.get_columns()) {
        columns.emplace_back(dir.path(), c);
    }
    const std::string path = (dir.path() / primary_index::FILENAME).string();
    for (bool file_there : {false, true}) {
        if (file_there) {
            write_bytes(dir.path() / primary_index::FILENAME, {});
        }
        try {
            const primary_index index(dir.path(), schema, material_schema, columns, 0, 4);
            FAIL() << "an index of no rows";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), "Index is empty: " + path);
        }
        EXPECT_EQ(fs::exists(dir.path() / primary_index::FILENAME), file_there) << "nothing written for no rows";
    }
}

TEST(primary_index, keyless_schema_has_empty_entries_and_one_range) {
    const velmora::test::temp_dir dir;
    const descriptor schema({column_descriptor("v", type::INT32, true)}, {NO_COLUMN});
    const material_tuple_schema material_schema = schema.get_material_schema();
    const std::vector<column_file> columns{column_file(dir.path(), schema.get_column_info(0)),
                                           column_file(dir.path(), column_descriptor::TX_TS)};
    // Missing, the file is rebuilt empty; then it loads with one entry per granule and the last row.
    const primary_index index(dir.path(), schema, material_schema, columns, 10, 4);
    EXPECT_EQ(fs::file_size(dir.path() / primary_index::FILENAME), 0u);
    EXPECT_EQ(index.num_entries(), 4u);
    const material_tuple no_key(material_schema.num_elements());
    EXPECT_EQ(index.granule_rows(index.find_granules(no_key)), std::make_pair(0u, 10u));

    write_bytes(dir.path() / primary_index::FILENAME, {std::byte{0}});
    EXPECT_THROW(primary_index(dir.path(), schema, material_schema, columns, 10, 4), errors::error);
}

}  // namespace
