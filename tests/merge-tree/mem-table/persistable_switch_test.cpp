// A persistable switched to its fallback segment while other threads read
// it: a cursor stepping through the rows and lookups of every key see what
// they would have seen without the switch. Runs under ThreadSanitizer in CI.
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/segment.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "tests/utils/temp_dir.h"

namespace velmora::merge_tree::mem_table {
namespace {

using test::value;

constexpr int NUM_ROWS = 400;
constexpr int NUM_KEYS = 50;

std::string text(bytes_view b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// (k INT64 key, s STRING); key i % NUM_KEYS at timestamp i, every 7th a removal.
class switch_test : public ::testing::Test {
protected:
    switch_test()
        : t(test::make_descriptor({corvane_type::INT64, corvane_type::STRING}, {0, NO_COLUMN})),
          region(test::make_region(2, 1 << 20)),
          all(t.schema) {}

    std::shared_ptr<persistable> fill() const {
        auto p = std::make_shared<persistable>(t.schema, region->get_buffer());
        for (int i = 0; i < NUM_ROWS; ++i) {
            const std::int64_t k = i % NUM_KEYS;
            if (i % 7 == 6) {
                p->insert(test::key(t, {k})->tuple, i, rowid_t(k, i));
            } else {
                p->insert(test::row(t, {k, std::string(static_cast<size_t>(i % 9), 'v')})->tuple, i, rowid_t(k, i));
            }
        }
        return p;
    }

    // Every row a cursor shows, as text; `progress` counts them as they come.
    std::vector<std::string> scan(persistable& p, std::atomic<int>* progress) const {
        std::vector<std::string> rows;
        auto it = p.get_iterator(t.material_row, all);
        for (bool more = it.valid(); more; more = it.get_next_tuple()) {
            tuple_view values;
            const persistable::row_pin pin = it.read_tuple(t.material_row, values);
            std::string row = std::to_string(it.timestamp()) + (it.is_tombstone() ? " removal" : "");
            for (const value_view& v : values) {
                row += ' ';
                row += v ? text(*v) : std::string("null");
            }
            rows.push_back(row);
            if (progress != nullptr) {
                progress->fetch_add(1);
            }
        }
        return rows;
    }

    // The lookup answer of every key at a few timestamps.
    std::vector<std::string> lookups(const persistable& p) const {
        std::vector<std::string> out;
        for (std::int64_t k = 0; k < NUM_KEYS; ++k) {
            for (tx_timestamp ts : {tx_timestamp{NUM_ROWS / 2}, tx_timestamp{NUM_ROWS}}) {
                const test::material_key key(t, {k});
                const auto found = p.search(ts, key.tuple, all);
                std::string answer = std::to_string(found.index() == 1 ? 0 : found.index());
                if (const auto* row = std::get_if<flat_tuple>(&found)) {
                    answer += ' ';
                    answer += (*row)[1] ? text(*(*row)[1]) : std::string("null");
                }
                out.push_back(answer);
            }
        }
        return out;
    }

    test::table t;
    std::shared_ptr<data_region> region;
    column_picker all;
    const velmora::test::temp_dir dir;
};

TEST_F(switch_test, readers_go_on_across_the_switch) {
    std::vector<std::string> expected_rows;
    std::vector<std::string> expected_lookups;
    {
        const auto p = fill();
        expected_rows = scan(*p, nullptr);
        expected_lookups = lookups(*p);
    }
    for (int round = 0; round < 4; ++round) {
        const auto p = fill();
        std::atomic<int> progress{0};
        std::latch started(2);
        std::vector<std::string> rows;
        std::vector<std::vector<std::string>> answers;
        std::thread cursor([&] {
            started.arrive_and_wait();
            rows = scan(*p, &progress);
        });
        std::thread reader([&] {
            started.arrive_and_wait();
            for (int i = 0; i < 3; ++i) {
                answers.push_back(lookups(*p));
            }
        });
        // The switch comes while the cursor is somewhere in its run.
        const int target = round * NUM_ROWS / 4;
        while (progress.load() < target) {
            std::this_thread::yield();
        }
        p->set_fallback(std::make_shared<segment>(dir.path() / std::to_string(round + 1), p->get_schema(),
                                                  p->get_memtable(), 4));
        cursor.join();
        reader.join();
        EXPECT_EQ(rows, expected_rows) << "round " << round;
        for (const auto& a : answers) {
            EXPECT_EQ(a, expected_lookups) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
