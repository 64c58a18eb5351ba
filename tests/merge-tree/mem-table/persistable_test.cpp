#include "merge-tree/mem-table/persistable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree::mem_table {
namespace {

using test::value;

constexpr std::size_t BUFFER_SIZE = 4 << 20;

std::string text(bytes_view b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

std::int64_t i64(bytes_view b) {
    std::int64_t v;
    std::memcpy(&v, b.data(), 8);
    return v;
}

// (k INT64 key, s STRING, n INT64), rows are (k, "v<k>@<ts>", ts).
class persistable_test : public ::testing::Test {
protected:
    persistable_test()
        : t(test::make_descriptor({corvane_type::INT64, corvane_type::STRING, corvane_type::INT64},
                                  {0, NO_COLUMN, NO_COLUMN})),
          region(test::make_region(2, BUFFER_SIZE)),
          p(std::make_shared<persistable>(t.schema, region->get_buffer())),
          all(t.schema) {}

    static std::string payload(std::int64_t k, tx_timestamp ts) {
        return "v" + std::to_string(k) + "@" + std::to_string(ts);
    }

    void put(std::int64_t k, tx_timestamp ts) {
        p->insert(test::row(t, {k, payload(k, ts), std::int64_t{ts}})->tuple, ts, rowid_t(k, ts));
    }
    void remove(std::int64_t k, tx_timestamp ts) { p->insert(test::key(t, {k})->tuple, ts, rowid_t(k, ts)); }

    search_result<flat_tuple> lookup(std::int64_t k, tx_timestamp read_ts) const {
        const test::material_key key(t, {k});
        return p->search(read_ts, key.tuple, all);
    }

    // The cursor's current (key, timestamp, tombstone).
    std::tuple<std::int64_t, tx_timestamp, bool> current(const persistable::iterator& it) const {
        return {i64(it.key_column(t.material_row, 0)), it.timestamp(), it.is_tombstone()};
    }

    test::table t;
    std::shared_ptr<data_region> region;
    std::shared_ptr<persistable> p;
    column_picker all;
};

TEST_F(persistable_test, EmptyPersistableFindsNothingAndItsCursorHasNoRow) {
    EXPECT_EQ(lookup(1, 100).index(), 0u);
    auto it = p->get_iterator(t.material_row, all);
    EXPECT_FALSE(it.valid());
    EXPECT_FALSE(it.get_next_tuple());
    EXPECT_EQ(p->get_last_row_tag(), persisted_row_tag());
}

TEST_F(persistable_test, SearchCopiesTheRequestedColumnsOfTheVisibleVersion) {
    put(1, 10);
    put(1, 20);
    remove(1, 30);
    put(2, 5);
    const auto at_25 = lookup(1, 25);
    ASSERT_EQ(at_25.index(), 3u);
    const flat_tuple& row = std::get<3>(at_25);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(i64(*row[0]), 1);
    EXPECT_EQ(text(*row[1]), payload(1, 20));
    EXPECT_EQ(i64(*row[2]), 20);
    EXPECT_EQ(lookup(1, 30).index(), 2u);
    EXPECT_EQ(lookup(1, 9).index(), 0u);
    EXPECT_EQ(lookup(3, 100).index(), 0u);

    const column_picker only_s(t.schema, 1u);
    const test::material_key key(t, {std::int64_t{2}});
    const auto one = p->search(100, key.tuple, only_s);
    ASSERT_EQ(one.index(), 3u);
    ASSERT_EQ(std::get<3>(one).size(), 1u);
    EXPECT_EQ(text(*std::get<3>(one)[0]), payload(2, 5));
}

TEST_F(persistable_test, LockedPersistableRefusesInsertsAndKeepsItsLastRow) {
    put(1, 10);
    EXPECT_EQ(p->get_last_row_tag(), persisted_row_tag(10, rowid_t(1, 10)));
    EXPECT_FALSE(p->is_locked());
    p->lock();
    EXPECT_TRUE(p->is_locked());
    try {
        put(2, 20);
        FAIL() << "expected a refusal";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "Inserting in the RO memtable!");
    }
    EXPECT_EQ(p->get_last_row_tag(), persisted_row_tag(10, rowid_t(1, 10)));
    EXPECT_EQ(lookup(2, 100).index(), 0u);
    // Readers go on.
    EXPECT_EQ(lookup(1, 100).index(), 3u);
}

TEST_F(persistable_test, MaxSizeIsTheFreeSpace) {
    EXPECT_EQ(p->max_size(), BUFFER_SIZE);
    put(1, 1);
    EXPECT_LT(p->max_size(), BUFFER_SIZE);
}

TEST_F(persistable_test, IteratorNeedsASharedOwner) {
    persistable unowned(t.schema, region->get_buffer());
    EXPECT_THROW((void)unowned.get_iterator(t.material_row, all), std::bad_weak_ptr);
}

TEST_F(persistable_test, CursorWalksRowsInOrderAndReadsThem) {
    put(2, 1);
    put(1, 1);
    put(1, 2);
    remove(3, 4);
    auto it = p->get_iterator(t.material_row, all);
    std::vector<std::tuple<std::int64_t, tx_timestamp, bool>> seen;
    std::vector<std::string> payloads;
    for (bool more = it.valid(); more; more = it.get_next_tuple()) {
        seen.push_back(current(it));
        tuple_view row;
        const auto pin = it.read_tuple(t.material_row, row);
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(i64(*row[0]), std::get<0>(seen.back()));
        payloads.push_back(row[1] ? text(*row[1]) : "NULL");
    }
    using row_t = std::tuple<std::int64_t, tx_timestamp, bool>;
    EXPECT_EQ(seen, (std::vector<row_t>{{1, 2, false}, {1, 1, false}, {2, 1, false}, {3, 4, true}}));
    // A removal has no columns past its key.
    EXPECT_EQ(payloads, (std::vector<std::string>{payload(1, 2), payload(1, 1), payload(2, 1), "NULL"}));
}

TEST_F(persistable_test, CursorSurvivesSplitsAheadOfAndBehindIt) {
    for (std::int64_t k = 0; k < 64; k += 2) {
        put(k, 1);  // one full leaf of even keys
    }
    auto it = p->get_iterator(t.material_row, all);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(it.get_next_tuple());
    }
    ASSERT_EQ(std::get<0>(current(it)), 20);
    // Splits the cursor's leaf (the cursor's entry stays in the left part),
    // then many inserts behind and ahead of it split again, moving it right.
    put(41, 1);
    for (std::int64_t k = -199; k < 0; ++k) {
        put(k, 1);
    }
    for (std::int64_t k = 21; k < 40; k += 2) {
        put(k, 1);
    }
    std::vector<std::int64_t> rest;
    while (it.get_next_tuple()) {
        rest.push_back(std::get<0>(current(it)));
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t k = 21; k < 64; ++k) {
        if (k % 2 == 0 || k < 40 || k == 41) {
            expected.push_back(k);
        }
    }
    EXPECT_EQ(rest, expected);
}

TEST_F(persistable_test, CursorOnTheSecondOfTwoEqualEntriesDoesNotMeetTheFirstAgain) {
    put(1, 5);
    put(1, 5);  // goes first
    put(2, 5);
    auto it = p->get_iterator(t.material_row, all);
    ASSERT_TRUE(it.get_next_tuple());  // the second of the equal pair
    // A third equal entry goes before both, behind the cursor.
    put(1, 5);
    ASSERT_TRUE(it.get_next_tuple());
    EXPECT_EQ(std::get<0>(current(it)), 2);
    EXPECT_FALSE(it.get_next_tuple());
}

TEST_F(persistable_test, CursorThatRanOffTheEndStaysExhausted) {
    put(1, 1);
    auto it = p->get_iterator(t.material_row, all);
    EXPECT_FALSE(it.get_next_tuple());
    put(2, 1);
    EXPECT_FALSE(it.get_next_tuple());
    EXPECT_FALSE(it.valid());
}

// The pin is what keeps a row readable when the flush lets the mem-table go
// (set_fallback) during a consumer call; here the last other owner goes.
TEST_F(persistable_test, RowPinKeepsTheBufferOutOfTheRegionWhileTheRowIsUsed) {
    auto one_buffer = test::make_region(1, test::page_size());
    auto q = std::make_shared<persistable>(t.schema, one_buffer->get_buffer());
    q->insert(test::row(t, {std::int64_t{7}, std::string("pinned row"), std::int64_t{1}})->tuple, 1, rowid_t());
    EXPECT_EQ(one_buffer->get_balance(), 0);

    tuple_view row;
    persistable::row_pin pin;
    {
        auto it = q->get_iterator(t.material_row, all);
        pin = it.read_tuple(t.material_row, row);
    }
    ASSERT_NE(pin, nullptr);
    q.reset();
    // The consumer still reads the row; the region still lacks the buffer.
    EXPECT_EQ(text(*row[1]), "pinned row");
    EXPECT_EQ(one_buffer->get_balance(), 0);
    pin.reset();
    EXPECT_EQ(one_buffer->get_balance(), 1);
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
