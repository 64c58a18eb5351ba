// A persistable after its mem-table was written as a segment and handed over
// with set_fallback: lookups give what the mem-table gave, and a cursor that
// stood on any row when the switch came goes on with the next row, so that
// its whole run is the run of a cursor that never saw a switch.
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/segment.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "tests/utils/temp_dir.h"

namespace velmora::merge_tree::mem_table {
namespace {

using test::value;

constexpr std::size_t BUFFER_SIZE = 1 << 20;
constexpr int NUM_ROWS = 30;
// Rows i with i % 3 == 0 that are not removals (i % 5 != 4) get a twin.
constexpr int NUM_TWINS = 8;

std::string text(bytes_view b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// One row as a cursor shows it: key, timestamp, tombstone flag and the requested values.
struct seen_row {
    std::string name;
    std::int64_t id;
    tx_timestamp ts;
    bool tombstone;
    std::vector<std::optional<std::string>> values;

    bool operator==(const seen_row&) const = default;
};

// Columns (n INT32, name STRING key 0, id INT64 key 1, s STRING), all nullable:
// the key does not lead the schema.
class fallback_test : public ::testing::Test {
protected:
    fallback_test()
        : t(test::make_descriptor({corvane_type::INT32, corvane_type::STRING, corvane_type::INT64,
                                   corvane_type::STRING},
                                  {NO_COLUMN, 0, 1, NO_COLUMN})),
          region(test::make_region(4, BUFFER_SIZE)),
          all(t.schema) {}

    static std::string name_of(int i) {
        std::string name("k");
        name += std::to_string(i % 4);
        return name;
    }

    // The same rows every time, inserted out of order; every fifth a removal,
    // some with a twin of the same key and timestamp.
    std::shared_ptr<persistable> fill() const {
        auto p = std::make_shared<persistable>(t.schema, region->get_buffer());
        for (int j = 0; j < NUM_ROWS; ++j) {
            const int i = (j * 7) % NUM_ROWS;
            const std::int64_t id = i % 3;
            const tx_timestamp ts = 10 * i;
            if (i % 5 == 4) {
                p->insert(test::key(t, {name_of(i), id})->tuple, ts, rowid_t(i, ts));
            } else {
                const value n = i % 4 == 1 ? value() : value(std::int32_t{i});
                const value s = i % 6 == 2 ? value() : value(std::string(static_cast<size_t>(i % 5), 'x'));
                p->insert(test::row(t, {n, name_of(i), id, s})->tuple, ts, rowid_t(i, ts));
                if (i % 3 == 0) {
                    // A second version with the same key and timestamp.
                    p->insert(test::row(t, {n, name_of(i), id, value(std::string("twin"))})->tuple, ts,
                              rowid_t(i, ts));
                }
            }
        }
        return p;
    }

    void switch_to_segment(persistable& p) {
        const auto path = dir.path() / std::to_string(++segments);
        p.set_fallback(std::make_shared<segment>(path, p.get_schema(), p.get_memtable(), 4));
    }

    seen_row current(persistable::iterator& it) const {
        seen_row r{text(it.key_column(t.material_row, 0)), 0, it.timestamp(), it.is_tombstone(), {}};
        std::memcpy(&r.id, it.key_column(t.material_row, 1).data(), sizeof(r.id));
        tuple_view values;
        const persistable::row_pin pin = it.read_tuple(t.material_row, values);
        for (const value_view& v : values) {
            r.values.push_back(v ? std::optional<std::string>(text(*v)) : std::nullopt);
        }
        return r;
    }

    // A cursor's whole run; the persistable switches after `switch_after` rows
    // (never when it is past the end).
    std::vector<seen_row> run(persistable& p, int switch_after) {
        std::vector<seen_row> rows;
        auto it = p.get_iterator(t.material_row, all);
        for (bool more = it.valid(); more; more = it.get_next_tuple()) {
            rows.push_back(current(it));
            if (static_cast<int>(rows.size()) == switch_after) {
                switch_to_segment(p);
            }
        }
        return rows;
    }

    test::table t;
    std::shared_ptr<data_region> region;
    column_picker all;
    const velmora::test::temp_dir dir;
    int segments = 0;
};

TEST_F(fallback_test, cursor_continues_in_the_segment_from_any_row) {
    std::vector<seen_row> expected;
    {
        const auto p = fill();
        expected = run(*p, -1);
    }
    ASSERT_EQ(expected.size(), static_cast<size_t>(NUM_ROWS + NUM_TWINS));
    for (int k = 1; k <= NUM_ROWS + NUM_TWINS; ++k) {
        const auto p = fill();
        EXPECT_EQ(run(*p, k), expected) << "switched after " << k << " rows";
    }
    // Opened after the switch, a cursor starts at the segment's first row.
    const auto p = fill();
    switch_to_segment(*p);
    EXPECT_EQ(run(*p, -1), expected);
}

// A later twin goes in before the run of its key and timestamp, so also
// before a cursor standing inside that run.
TEST_F(fallback_test, a_twin_inserted_while_the_cursor_is_open_does_not_move_it) {
    auto p = std::make_shared<persistable>(t.schema, region->get_buffer());
    const auto put = [&](const std::string& s, std::int64_t id) {
        p->insert(test::row(t, {value(std::int32_t{1}), std::string("k"), id, value(s)})->tuple, 10, rowid_t(id, 10));
    };
    put("v1", 1);
    put("v2", 1);
    put("other", 2);
    const auto s_of = [&](persistable::iterator& it) { return current(it).values[3].value_or("NULL"); };
    auto it = p->get_iterator(t.material_row, all);
    EXPECT_EQ(s_of(it), "v2");
    ASSERT_TRUE(it.get_next_tuple());
    EXPECT_EQ(s_of(it), "v1");
    put("v3", 1);
    switch_to_segment(*p);
    EXPECT_EQ(s_of(it), "v1");
    ASSERT_TRUE(it.get_next_tuple());
    EXPECT_EQ(s_of(it), "other");
    EXPECT_FALSE(it.get_next_tuple());
}

// Between its steps a cursor holds no pin: the switch gives the mem-table's
// buffer back to the region at once, however long the scan stays open.
TEST_F(fallback_test, an_idle_cursor_does_not_keep_the_buffer_from_the_region) {
    const auto p = fill();
    auto it = p->get_iterator(t.material_row, all);
    ASSERT_TRUE(it.get_next_tuple());
    const seen_row before_switch = current(it);
    EXPECT_EQ(region->get_balance(), 3);
    switch_to_segment(*p);
    EXPECT_EQ(region->get_balance(), 4);
    EXPECT_EQ(current(it), before_switch);
    EXPECT_TRUE(it.get_next_tuple());
}

TEST_F(fallback_test, cursor_past_the_end_stays_there) {
    const auto p = fill();
    auto it = p->get_iterator(t.material_row, all);
    while (it.get_next_tuple()) {
    }
    switch_to_segment(*p);
    EXPECT_FALSE(it.get_next_tuple());
    EXPECT_FALSE(it.valid());
}

// One picker over fewer columns, with the key requested out of order.
TEST_F(fallback_test, cursor_reads_the_picked_columns) {
    column_picker picker(t.schema, utils::bitset());
    picker.arrange_columns(t.schema, {3, 1});
    const auto p = fill();
    auto it = p->get_iterator(t.material_row, picker);
    ASSERT_TRUE(it.get_next_tuple());
    tuple_view before;
    std::vector<std::optional<std::string>> expected;
    {
        const persistable::row_pin pin = it.read_tuple(t.material_row, before);
        for (const value_view& v : before) {
            expected.push_back(v ? std::optional<std::string>(text(*v)) : std::nullopt);
        }
    }
    switch_to_segment(*p);
    tuple_view after;
    const persistable::row_pin pin = it.read_tuple(t.material_row, after);
    EXPECT_FALSE(pin) << "segment rows need no pin";
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i] ? std::optional<std::string>(text(*after[i])) : std::nullopt, expected[i]) << i;
    }
}

TEST_F(fallback_test, lookups_give_what_the_mem_table_gave) {
    const auto p = fill();
    struct probe {
        std::string name;
        std::int64_t id;
        tx_timestamp ts;
    };
    std::vector<probe> probes;
    for (int i = 0; i < 10; ++i) {
        for (std::int64_t id = 0; id < 4; ++id) {
            for (tx_timestamp ts : {tx_timestamp{-1}, tx_timestamp{95}, tx_timestamp{300}, tx_timestamp{1000}}) {
                probes.push_back({name_of(i), id, ts});
            }
        }
    }
    const auto look = [&](const probe& q) {
        const test::material_key key(t, {q.name, q.id});
        const search_result<flat_tuple> found = p->search(q.ts, key.tuple, all);
        std::vector<std::optional<std::string>> values;
        if (const auto* row = std::get_if<flat_tuple>(&found)) {
            for (size_t i = 0; i < row->size(); ++i) {
                values.push_back((*row)[i] ? std::optional<std::string>(text(*(*row)[i])) : std::nullopt);
            }
        }
        // The segment tells a key with only newer versions apart; the mem-table does not.
        const size_t alternative = found.index() == 1 ? 0 : found.index();
        return std::make_pair(alternative, values);
    };
    std::vector<std::pair<size_t, std::vector<std::optional<std::string>>>> before;
    for (const probe& q : probes) {
        before.push_back(look(q));
    }
    switch_to_segment(*p);
    EXPECT_EQ(p->max_size(), 0u);
    for (size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(look(probes[i]), before[i]) << probes[i].name << "/" << probes[i].id << " at " << probes[i].ts;
    }
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
