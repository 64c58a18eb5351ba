// Cursors over table partitions: rows spread over several levels, frozen and
// active mem-tables, checked against a model of every version; and the scan
// hold that keeps a partition loaded and a dropped partition's files on disk.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/cursor.h"
#include "storage/partition_storage.h"
#include "storage/table_partition.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/storage/cursor_test_util.h"
#include "tests/utils/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using storage::corvane_aggregate;
using storage::corvane_aggregate_function;
using storage::corvane_table_scan;
using storage::cursor;
using storage::table_partition;

constexpr tx_timestamp NEWEST = merge_tree::merge_tree::NEWEST;

// Every version written, per key: a value or a removal (none).
using model = std::map<std::int64_t, std::map<tx_timestamp, std::optional<row_value>>>;

// The rows visible at `ts` as cursor rows of (k, v, s).
std::vector<plain_row> visible(const model& m, tx_timestamp ts) {
    std::vector<plain_row> rows;
    for (const auto& [k, versions] : m) {
        auto it = versions.upper_bound(ts);
        if (it == versions.begin()) {
            continue;
        }
        const std::optional<row_value>& r = std::prev(it)->second;
        if (r) {
            rows.push_back({k, r->v ? cell(*r->v) : cell(), r->s ? cell(*r->s) : cell()});
        }
    }
    return rows;
}

class partition_scan_test : public testing::Test {
protected:
    static std::vector<plain_row> drain_catalog(storage::storage& store) {
        storage::storage::table_ptr catalog = store.get_table_catalog();
        cursor c(catalog.get(), 0);
        return drain(c);
    }

    static void SetUpTestSuite() { configure_tiny_trees(16 * 1024, 64, 2); }

    void put(table_partition& p, tx_timestamp ts, std::int64_t k, const row_value& r) {
        const auto row = row_bytes(k, r);
        p.upsert(ts, rowid_t(), bytes_view(row.data(), row.size()));
        versions[k][ts] = r;
    }
    void erase(table_partition& p, tx_timestamp ts, std::int64_t k) {
        const auto key = key_bytes(k);
        if (p.remove(ts, rowid_t(), bytes_view(key.data(), key.size()))) {
            versions[k][ts] = std::nullopt;
        }
    }

    // Three flushed rounds (merged into two levels), a frozen mem-table and
    // the active one: inserts, updates of older keys, removals and NULLs.
    void fill(table_partition& p) {
        tx_timestamp ts = 10;
        for (int round = 0; round < 5; round++, ts += 10) {
            for (std::int64_t k = round * 100; k < round * 100 + 300; k += 1 + round % 2) {
                const bool null_s = k % 7 == 0;
                put(p, ts, k, {k % 5 == 0 ? std::nullopt : std::optional<std::int64_t>(k % 4 + round),
                               null_s ? std::nullopt : std::optional<std::string>(fmt::format("r{}", round))});
            }
            for (std::int64_t k = round * 37; k < 600; k += 41) {
                erase(p, ts + 5, k);
            }
            if (round < 3) {
                p.get_tree().flush_memtable();
            }
        }
    }

    temp_dir dir;
    model versions;
};

TEST_F(partition_scan_test, cursors_see_the_versions_of_every_source) {
    table_partition p(tree_schema(), dir / "p", "t");
    fill(p);
    ASSERT_GE(level_seqnos(p.get_tree()).size(), 2u);

    for (const tx_timestamp ts : {tx_timestamp{9}, tx_timestamp{15}, tx_timestamp{30}, tx_timestamp{47}, NEWEST}) {
        SCOPED_TRACE(ts);
        const std::vector<plain_row> expected = visible(versions, ts);
        {
            cursor c(&p, ts);
            EXPECT_EQ(drain(c), expected);
        }
        {
            corvane_table_scan scan{utils::bitset(3)};
            scan.req_columns.set(2);
            scan.req_columns.set(0);
            cursor c(&p, ts, scan);
            std::vector<plain_row> projected;
            for (const plain_row& row : expected) {
                projected.push_back({row[0], row[2]});
            }
            EXPECT_EQ(drain(c), projected);
        }
        {
            // Grouped by v: count(*), sum(k), count(s).
            utils::bitset group(3);
            group.set(1);
            cursor c(&p, ts,
                     corvane_aggregate{group,
                                       {{-1, corvane_aggregate_function::AGG_COUNT, false},
                                        {0, corvane_aggregate_function::AGG_SUM, false},
                                        {2, corvane_aggregate_function::AGG_COUNT, false}}});
            std::map<std::optional<std::int64_t>, plain_row> groups;
            for (const plain_row& row : expected) {
                const auto* v = std::get_if<std::int64_t>(&row[1]);
                plain_row& g = groups.try_emplace(v ? std::optional(*v) : std::nullopt,
                                                  plain_row{std::int64_t{0}, std::int64_t{0}, std::int64_t{0}})
                                   .first->second;
                std::get<std::int64_t>(g[0]) += 1;
                std::get<std::int64_t>(g[1]) += std::get<std::int64_t>(row[0]);
                std::get<std::int64_t>(g[2]) += std::holds_alternative<std::string>(row[2]) ? 1 : 0;
            }
            std::vector<plain_row> grouped;
            for (const auto& [key, g] : groups) {
                grouped.push_back(g);
            }
            EXPECT_EQ(drain(c), grouped);
        }
    }
}

TEST_F(partition_scan_test, a_full_compaction_keeps_what_cursors_see) {
    table_partition p(tree_schema(), dir / "p", "t");
    fill(p);
    p.do_full_compaction();
    // Everything in the last level.
    const auto levels = level_seqnos(p.get_tree());
    ASSERT_FALSE(levels.empty());
    for (std::size_t l = 0; l + 1 < levels.size(); l++) {
        EXPECT_TRUE(levels[l].empty()) << l;
    }
    for (const tx_timestamp ts : {tx_timestamp{15}, tx_timestamp{47}, NEWEST}) {
        SCOPED_TRACE(ts);
        cursor c(&p, ts);
        EXPECT_EQ(drain(c), visible(versions, ts));
    }
}

TEST_F(partition_scan_test, dropped_files_stay_until_the_last_scan_closes) {
    auto p = std::make_unique<table_partition>(tree_schema(), dir / "p", "t");
    fill(*p);
    p->get_tree().flush_memtable();
    const std::vector<plain_row> expected = visible(versions, NEWEST);
    ASSERT_GT(expected.size(), 100u);

    auto first = std::make_unique<cursor>(p.get(), NEWEST);
    auto second = std::make_unique<cursor>(p.get(), NEWEST);
    EXPECT_EQ(p->get_retention_token(), 5u);
    ASSERT_TRUE(first->has_next_page());
    p->drop();
    p->drop();
    EXPECT_EQ(p->get_retention_token(), 4u);
    EXPECT_TRUE(fs::exists(dir / "p" / "name"));

    // A cursor made after the drop sees nothing and holds nothing.
    {
        cursor late(p.get(), NEWEST);
        EXPECT_FALSE(late.has_next_page());
        EXPECT_EQ(read_int32(late.fill_next_page().data()), 0);
        EXPECT_EQ(p->get_retention_token(), 4u);
    }

    EXPECT_EQ(drain(*first), expected);
    first.reset();
    EXPECT_TRUE(fs::exists(dir / "p"));
    EXPECT_EQ(drain(*second), expected);
    second.reset();
    EXPECT_EQ(p->get_retention_token(), 0u);
    EXPECT_FALSE(fs::exists(dir / "p"));
}

TEST_F(partition_scan_test, an_open_cursor_keeps_its_partition_loaded) {
    storage::storage store(dir / "root");
    const table_id_t table(4);
    const partition_id_t part(2);
    table_partition* p = store.create_table_partition("t", table, part, tree_schema());
    ASSERT_NE(p, nullptr);
    for (std::int64_t k = 0; k < 50; k++) {
        put(*p, 10, k, {k, "x"});
    }
    const auto& reg = store.get_registry();
    auto c = std::make_unique<cursor>(p, NEWEST);
    EXPECT_EQ(reg->reference_count(table, part), 2u);
    p->release();
    EXPECT_EQ(reg->reference_count(table, part), 1u);
    EXPECT_EQ(store.get_table_partition(table, part), p) << "still the loaded object";
    p->release();
    EXPECT_EQ(drain(*c), visible(versions, NEWEST));
    c.reset();
    EXPECT_EQ(reg->reference_count(table, part), 0u);

    // Dropped while a cursor is open: the rows keep flowing, then the files go.
    p = store.get_table_partition(table, part);
    c = std::make_unique<cursor>(p, NEWEST);
    p->release();
    store.drop_table_partition(table, part);
    // Found until the scan's reference goes, but no longer listed.
    ASSERT_EQ(store.get_table_partition(table, part), p);
    p->release();
    EXPECT_TRUE(drain_catalog(store).empty());
    EXPECT_TRUE(fs::exists(dir / "root" / "4" / "2"));
    EXPECT_EQ(drain(*c), visible(versions, NEWEST));
    c.reset();
    EXPECT_FALSE(fs::exists(dir / "root" / "4" / "2"));
    EXPECT_EQ(reg->reference_count(table, part), 0u);
    EXPECT_EQ(store.get_table_partition(table, part), nullptr);
}

}  // namespace
}  // namespace velmora::test
