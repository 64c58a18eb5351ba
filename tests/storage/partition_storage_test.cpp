#include "storage/partition_storage.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/cursor.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/storage/cursor_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using storage::cursor;
using storage::table_partition;

class partition_storage_test : public testing::Test {
protected:
    static void SetUpTestSuite() { configure_tiny_trees(16 * 1024, 64, 2); }

    fs::path root() const { return dir / "root"; }

    static void put(table_partition* partition, tx_timestamp ts, std::int64_t k, const row_value& r) {
        const auto row = row_bytes(k, r);
        partition->upsert(ts, rowid_t(), bytes_view(row.data(), row.size()));
    }
    static std::optional<row_value> get(table_partition* partition, tx_timestamp ts, std::int64_t k) {
        const auto key = key_bytes(k);
        return decode_row(partition->read(ts, bytes_view(key.data(), key.size())), k);
    }
    static std::vector<plain_row> catalog_rows(storage::storage& store) {
        storage::storage::table_ptr catalog = store.get_table_catalog();
        cursor c(catalog.get(), 0);
        return drain(c);
    }

    // Partition 7/3 as written below: k 0..199 with v = 2k, k 3 removed at 20.
    static void check_scans(table_partition* p) {
        storage::corvane_table_scan scan{utils::bitset(3)};
        scan.req_columns.set(1);
        cursor projected(p, 20, scan);
        const std::vector<plain_row> values = drain(projected);
        ASSERT_EQ(values.size(), 199u);
        EXPECT_EQ(values[3], (plain_row{std::int64_t{8}}));

        storage::corvane_aggregate sums{utils::bitset(),
                                        {{-1, storage::corvane_aggregate_function::AGG_COUNT, false},
                                         {1, storage::corvane_aggregate_function::AGG_SUM, false},
                                         {2, storage::corvane_aggregate_function::AGG_MIN, false}}};
        cursor at_20(p, 20, sums);
        EXPECT_EQ(drain(at_20), (std::vector<plain_row>{{std::int64_t{199}, std::int64_t{199 * 200 - 6},
                                                         std::string("row 0")}}));
        cursor at_15(p, 15, sums);
        EXPECT_EQ(drain(at_15), (std::vector<plain_row>{{std::int64_t{200}, std::int64_t{199 * 200},
                                                         std::string("row 0")}}));
    }

    temp_dir dir;
};

TEST_F(partition_storage_test, catalog_lists_partitions_in_registry_order) {
    storage::storage store(root());
    EXPECT_FALSE(fs::exists(root()));
    table_partition* a = store.create_table_partition("second", table_id_t(2), partition_id_t(1), tree_schema());
    table_partition* b = store.create_table_partition("first", table_id_t(1), partition_id_t(5), tree_schema());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(store.create_table_partition("again", table_id_t(2), partition_id_t(1), tree_schema()), nullptr);
    EXPECT_EQ(a->get_name(), "second");
    EXPECT_EQ(a->get_id().id(), 2);
    EXPECT_EQ(a->get_partition_id().id(), 1);

    storage::storage::table_ptr catalog = store.get_table_catalog();
    const schema::descriptor& schema = catalog->get_schema();
    ASSERT_EQ(schema.num_columns(), 3u);
    EXPECT_EQ(schema.get_column_name(0), "part_id");
    EXPECT_EQ(schema.get_column_name(1), "id");
    EXPECT_EQ(schema.get_column_name(2), "name");
    EXPECT_EQ(schema.get_column_to_pkey(), (std::vector<uint32_t>{0, 1, NO_COLUMN}));
    {
        cursor c(catalog.get(), 12345);
        EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{5}, std::int64_t{1}, std::string("first")},
                                                    {std::int64_t{1}, std::int64_t{2}, std::string("second")}}));
    }
    {
        // A projection of the catalog gets rows of the columns it asked for.
        storage::corvane_table_scan scan{utils::bitset(3)};
        scan.req_columns.set(2);
        scan.req_columns.set(0);
        cursor c(catalog.get(), 0, scan);
        EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{5}, std::string("first")},
                                                    {std::int64_t{1}, std::string("second")}}));
    }
    {
        storage::corvane_aggregate count{utils::bitset(), {{-1, storage::corvane_aggregate_function::AGG_COUNT, false}}};
        cursor c(catalog.get(), 0, count);
        EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{2}}}));
    }

    // Dropped while another handle is held: out of the catalog at once.
    table_partition* again = store.get_table_partition(table_id_t(2), partition_id_t(1));
    ASSERT_EQ(again, a);
    store.drop_table_partition(table_id_t(2), partition_id_t(1));
    EXPECT_EQ(catalog_rows(store), (std::vector<plain_row>{{std::int64_t{5}, std::int64_t{1}, std::string("first")}}));
    EXPECT_EQ(store.get_table_partition(table_id_t(2), partition_id_t(1)), a);
    a->release();
    a->release();
    a->release();
    EXPECT_EQ(store.get_table_partition(table_id_t(2), partition_id_t(1)), nullptr);
    EXPECT_FALSE(fs::exists(root() / "2" / "1"));
    b->release();
}

TEST_F(partition_storage_test, partitions_keep_their_rows_across_a_reopened_storage) {
    {
        storage::storage store(root());
        table_partition* p = store.create_table_partition("rides", table_id_t(7), partition_id_t(3), tree_schema());
        table_partition* q = store.create_table_partition("rides", table_id_t(7), partition_id_t(4), tree_schema());
        table_partition* gone = store.create_table_partition("old", table_id_t(8), partition_id_t(1), tree_schema());
        ASSERT_TRUE(p && q && gone);
        store.set_low_watermark(5);
        for (std::int64_t k = 0; k < 200; k++) {
            put(p, 10, k, {k * 2, fmt::format("row {}", k)});
        }
        put(q, 10, 1, {1, std::nullopt});
        const auto key = key_bytes(3);
        EXPECT_TRUE(p->remove(20, rowid_t(), bytes_view(key.data(), key.size())));
        EXPECT_EQ(get(p, 20, 4), (row_value{8, "row 4"}));
        EXPECT_EQ(get(p, 20, 3), std::nullopt);
        EXPECT_EQ(get(p, 15, 3), (row_value{6, "row 3"}));
        check_scans(p);
        gone->release();
        store.drop_table(table_id_t(8));
        // The storage handle goes first; the partitions keep the registry.
        storage::storage::table_ptr handle(p);
        storage::storage::table_ptr other(q);
    }
    storage::storage store(root());
    EXPECT_EQ(catalog_rows(store), (std::vector<plain_row>{{std::int64_t{3}, std::int64_t{7}, std::string("rides")},
                                                            {std::int64_t{4}, std::int64_t{7}, std::string("rides")}}));
    EXPECT_FALSE(fs::exists(root() / "8" / "1"));
    table_partition* p = store.get_table_partition(table_id_t(7), partition_id_t(3));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get_name(), "rides");
    EXPECT_EQ(get(p, 20, 199), (row_value{398, "row 199"}));
    EXPECT_EQ(get(p, 20, 3), std::nullopt);
    EXPECT_EQ(get(p, 15, 3), (row_value{6, "row 3"}));
    check_scans(p);
    p->release();
    EXPECT_EQ(store.get_table_partition(table_id_t(8), partition_id_t(1)), nullptr);
}

// A partition directory holding a user's directory of the schema's name is no
// creation cut short: the start-up fails on it as on any partition it cannot
// read, and removes nothing.
TEST_F(partition_storage_test, a_directory_named_like_a_schema_is_not_removed_at_start_up) {
    {
        storage::storage store(root());
        table_partition* p = store.create_table_partition("rides", table_id_t(7), partition_id_t(3), tree_schema());
        ASSERT_NE(p, nullptr);
        put(p, 10, 1, {2, "kept"});
        p->release();
    }
    const fs::path notes = root() / "1" / "3" / "schema" / "notes.txt";
    fs::create_directories(notes.parent_path());
    std::ofstream(notes) << "the user's notes";

    try {
        storage::storage store(root());
        ADD_FAILURE() << "the start-up took the directory for a partition";
    } catch (const errors::error& e) {
        EXPECT_NE(std::string(e.what()).find((root() / "1" / "3").string()), std::string::npos)
            << e.what();
    }
    std::stringstream content;
    content << std::ifstream(notes).rdbuf();
    EXPECT_EQ(content.str(), "the user's notes");

    fs::rename(root() / "1", dir / "moved");
    storage::storage store(root());
    table_partition* p = store.get_table_partition(table_id_t(7), partition_id_t(3));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(get(p, 10, 1), (row_value{2, "kept"}));
    p->release();
}

}  // namespace
}  // namespace velmora::test
