#include "merge-tree/mem-table/mem_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree::mem_table {
namespace {

using test::value;

constexpr std::size_t BUFFER_SIZE = 1 << 20;

TEST(mem_table_test, FreshMemTableOffersTheWholeBuffer) {
    const test::table t(test::make_descriptor({corvane_type::INT64, corvane_type::INT64}, {0, NO_COLUMN}));
    auto region = test::make_region(1, BUFFER_SIZE);
    mem_table m(t.schema, region->get_buffer());
    EXPECT_EQ(m.max_size(), BUFFER_SIZE);
    EXPECT_TRUE(m.fits(BUFFER_SIZE));
    EXPECT_FALSE(m.fits(BUFFER_SIZE + 1));

    const auto r = test::row(t, {std::int64_t{1}, std::int64_t{2}});
    m.insert(r->tuple, 5);
    EXPECT_EQ(m.get_num_entries(), 1u);
    EXPECT_EQ(m.get_total_size(), r->tuple.get_material_size());
    EXPECT_EQ(m.max_size(), BUFFER_SIZE - r->tuple.get_material_size());
}

TEST(mem_table_test, RowLargerThanTheFreeSpaceIsRefusedAndChangesNothing) {
    const test::table t(test::make_descriptor({corvane_type::INT64, corvane_type::STRING}, {0, NO_COLUMN}));
    const std::size_t page = test::page_size();
    auto region = test::make_region(1, page);
    mem_table m(t.schema, region->get_buffer());
    const auto big = test::row(t, {std::int64_t{1}, std::string(page, 'x')});
    try {
        m.insert(big->tuple, 1);
        FAIL() << "expected a refusal";
    } catch (const errors::fatal_error& e) {
        EXPECT_STREQ(e.what(), "logic error: not enough space in a mem-table buffer");
    }
    EXPECT_EQ(m.get_num_entries(), 0u);
    EXPECT_EQ(m.max_size(), page);
    EXPECT_TRUE(m.begin() == m.end());
}

TEST(mem_table_test, PerColumnSizeFollowsTheSchemaColumnsWithANonLeadingKey) {
    // c1 is the key, so material element 0 is column 1 and element 1 is column 0.
    const test::table t(test::make_descriptor(
        {corvane_type::STRING, corvane_type::STRING, corvane_type::INT32, corvane_type::STRING},
        {NO_COLUMN, 0, NO_COLUMN, NO_COLUMN}));
    auto region = test::make_region(1, BUFFER_SIZE);
    mem_table m(t.schema, region->get_buffer());
    m.insert(test::row(t, {std::string("value-1"), std::string("k1"), std::int32_t{7}, std::string("abc")})->tuple, 1);
    m.insert(test::row(t, {value{}, std::string("key-2"), std::int32_t{8}, std::string("")})->tuple, 2);
    m.insert(test::row(t, {std::string("v"), std::string("k3"), value{}, value{}})->tuple, 3);
    // A removal has key slots only.
    m.insert(test::key(t, {std::string("key-four")})->tuple, 4);

    const std::vector<std::uint64_t> expected{7 + 1, 2 + 5 + 2 + 8, 0, 3};
    EXPECT_EQ(m.get_per_column_size(), expected);
}

TEST(mem_table_test, EntryIdsAreUniqueWithoutKeyColumns) {
    const test::table t(test::make_descriptor({corvane_type::INT32, corvane_type::STRING}, {NO_COLUMN, NO_COLUMN}));
    auto region = test::make_region(1, BUFFER_SIZE);
    mem_table m(t.schema, region->get_buffer());
    for (int i = 0; i < 100; ++i) {
        m.insert(test::row(t, {value{}, value{}})->tuple, i % 3);
    }
    std::set<std::uintptr_t> ids;
    std::size_t n = 0;
    tx_timestamp previous = 3;
    for (const entry& e : m.get_index()) {
        ids.insert(e.id());
        EXPECT_LE(e.tx_ts, previous);  // no key: timestamp descending alone
        previous = e.tx_ts;
        ++n;
    }
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(ids.size(), 100u);
}

TEST(mem_table_test, SearchFindsTheVisibleVersion) {
    const test::table t(test::make_descriptor({corvane_type::INT64, corvane_type::INT64}, {0, NO_COLUMN}));
    auto region = test::make_region(1, BUFFER_SIZE);
    mem_table m(t.schema, region->get_buffer());
    const test::material_key k(t, {std::int64_t{3}});
    EXPECT_EQ(m.search(10, t.material_key, k.tuple).index(), 0u);
    m.insert(test::row(t, {std::int64_t{3}, std::int64_t{30}})->tuple, 5);
    EXPECT_EQ(m.search(4, t.material_key, k.tuple).index(), 0u);
    EXPECT_EQ(m.search(5, t.material_key, k.tuple).index(), 3u);
    m.insert(test::key(t, {std::int64_t{3}})->tuple, 6);
    EXPECT_EQ(m.search(6, t.material_key, k.tuple).index(), 2u);
    EXPECT_EQ(m.search(5, t.material_key, k.tuple).index(), 3u);
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
