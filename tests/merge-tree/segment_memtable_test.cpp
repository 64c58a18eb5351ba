// Segments written from a mem-table: every row in the mem-table's order, the
// files of the directory, the tombstone column back-filled from the first
// removal, and an empty mem-table refused before anything reaches the disk.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_file_reader.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/segment.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree {
namespace {

namespace fs = std::filesystem;
using test::value;

std::string text(bytes_view b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// A value as the segment's column reader gives it back, in text form.
std::optional<std::string> shown(const value_view& v) {
    return v ? std::optional<std::string>(text(*v)) : std::nullopt;
}

std::vector<std::string> files_of(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// (n INT32, name STRING key 0, id INT64 key 1, s STRING), all nullable.
class segment_from_memtable : public ::testing::Test {
protected:
    segment_from_memtable()
        : t(test::make_descriptor({corvane_type::INT32, corvane_type::STRING, corvane_type::INT64,
                                   corvane_type::STRING},
                                  {NO_COLUMN, 0, 1, NO_COLUMN})),
          region(test::make_region(1, 1 << 20)),
          p(std::make_shared<mem_table::persistable>(t.schema, region->get_buffer())) {}

    void put(const std::string& name, std::int64_t id, tx_timestamp ts, value n, value s) {
        p->insert(test::row(t, {std::move(n), name, id, std::move(s)})->tuple, ts, rowid_t(id, ts));
    }
    void remove(const std::string& name, std::int64_t id, tx_timestamp ts) {
        p->insert(test::key(t, {name, id})->tuple, ts, rowid_t(id, ts));
    }

    // Each entry's values in schema order and its timestamp, as the segment should hold them.
    std::vector<std::vector<std::optional<std::string>>> memtable_rows() const {
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (const mem_table::entry& e : p->get_memtable().get_index()) {
            std::vector<std::optional<std::string>> row(t.schema.num_columns() + 1);
            for (column_t i = 0; i < e.tuple.num_elements(); ++i) {
                row[t.schema.get_memtab_elem_to_column()[i]] = shown(e.tuple.get_element_value(t.material_row, i));
            }
            row.back() = std::string(reinterpret_cast<const char*>(&e.tx_ts), sizeof(e.tx_ts));
            rows.push_back(row);
        }
        return rows;
    }

    test::table t;
    std::shared_ptr<mem_table::data_region> region;
    std::shared_ptr<mem_table::persistable> p;
    const velmora::test::temp_dir dir;
};

TEST_F(segment_from_memtable, rows_in_memtable_order_and_the_tombstone_bytes) {
    put("c", 1, 10, 3, std::string("three"));
    put("a", 1, 20, value(), std::string("one-old"));
    put("a", 1, 30, 1, value());
    put("a", 2, 5, 2, std::string(""));
    put("b", 0, 8, 4, std::string("four"));
    remove("b", 1, 9);
    put("d", 0, 1, 5, std::string("five"));
    put("b", 1, 3, 6, std::string("six"));
    const auto expected = memtable_rows();

    const segment seg(dir.path() / "1", t.schema, p->get_memtable(), 4);
    EXPECT_EQ(seg.get_num_tuples(), p->get_memtable().get_num_entries());
    EXPECT_EQ(files_of(dir.path() / "1"), (std::vector<std::string>{"_index", "_schema", "_tombstone", "_tx_ts",
                                                                     "c0.bin", "c1.bin", "c2.bin", "c3.bin"}));
    column_reader_pack pack;
    pack.prepare(seg, t.schema.num_columns() + 1);
    ASSERT_EQ(seg.get_num_tuples(), expected.size());
    for (uint32_t row = 0; row < seg.get_num_tuples(); ++row) {
        std::vector<std::optional<std::string>> got;
        for (uint32_t c = 0; c <= t.schema.num_columns(); ++c) {
            got.push_back(shown(pack.get_reader(c).value(row)));
        }
        EXPECT_EQ(got, expected[row]) << "row " << row;
        // The removal b/1 @9 is the 5th row: a/1 @30, a/1 @20, a/2, b/0, b/1 @9, b/1 @3, c, d.
        EXPECT_EQ(pack.is_tombstone(row), row == 4) << "row " << row;
    }
    column_reader tombstones(*seg.get_tombstone_column());
    tombstones.load_data();
    for (uint32_t row = 0; row < tombstones.size(); ++row) {
        EXPECT_EQ(tombstones.value_bytes(row)[0], std::byte{row == 4 ? uint8_t{1} : uint8_t{0}}) << "row " << row;
    }
}

TEST_F(segment_from_memtable, live_rows_leave_no_tombstone_file) {
    put("a", 1, 20, 1, std::string("x"));
    put("b", 1, 20, 2, std::string("y"));
    const segment seg(dir.path() / "1", t.schema, p->get_memtable(), 4);
    EXPECT_EQ(files_of(dir.path() / "1"),
              (std::vector<std::string>{"_index", "_schema", "_tx_ts", "c0.bin", "c1.bin", "c2.bin", "c3.bin"}));
    EXPECT_FALSE(seg.get_tombstone_column());
}

TEST_F(segment_from_memtable, empty_memtable_is_refused_before_the_directory_is_made) {
    EXPECT_THROW(segment(dir.path() / "1", t.schema, p->get_memtable(), 4), errors::error);
    EXPECT_FALSE(fs::exists(dir.path() / "1"));
}

}  // namespace
}  // namespace velmora::merge_tree
