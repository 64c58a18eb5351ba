#include "merge-tree/mem-table/persistable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/merge-tree/mem-table/mem_table_test_util.h"

namespace velmora::merge_tree::mem_table {
namespace {

std::int64_t i64(bytes_view b) {
    std::int64_t v;
    std::memcpy(&v, b.data(), 8);
    return v;
}

// One writer inserts while lookups and cursors read: every lookup sees a
// whole row of its key, and every cursor meets rows in order, each once.
TEST(persistable_concurrency_test, ReadersSeeWholeRowsInOrderWhileOneWriterInserts) {
    const test::table t(test::make_descriptor({corvane_type::INT64, corvane_type::INT64}, {0, NO_COLUMN}));
    auto region = test::make_region(1, 16 << 20);
    auto p = std::make_shared<persistable>(t.schema, region->get_buffer());
    const column_picker all(t.schema);
    constexpr int ROWS = 20000;
    constexpr std::int64_t KEYS = 500;
    std::atomic<bool> done{false};

    std::thread writer([&] {
        std::mt19937 rng(7);
        for (int i = 0; i < ROWS; ++i) {
            const std::int64_t k = static_cast<std::int64_t>(rng() % KEYS);
            // The value is the key times 1000, so a reader can check the row is whole.
            p->insert(test::row(t, {k, k * 1000})->tuple, i, rowid_t());
        }
        done = true;
    });

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 rng(100 + r);
            while (!done.load()) {
                const std::int64_t k = static_cast<std::int64_t>(rng() % KEYS);
                const test::material_key key(t, {k});
                const auto result = p->search(ROWS, key.tuple, all);
                if (result.index() == 3) {
                    const flat_tuple& row = std::get<3>(result);
                    ASSERT_EQ(i64(*row[0]), k);
                    ASSERT_EQ(i64(*row[1]), k * 1000);
                }
            }
        });
    }
    readers.emplace_back([&] {
        while (!done.load()) {
            auto it = p->get_iterator(t.material_row, all);
            std::int64_t last_key = -1;
            tx_timestamp last_ts = 0;
            for (bool more = it.valid(); more; more = it.get_next_tuple()) {
                const std::int64_t k = i64(it.key_column(t.material_row, 0));
                const tx_timestamp ts = it.timestamp();
                ASSERT_TRUE(k > last_key || (k == last_key && ts < last_ts)) << k << "@" << ts;
                tuple_view row;
                const auto pin = it.read_tuple(t.material_row, row);
                ASSERT_EQ(i64(*row[1]), k * 1000);
                last_key = k;
                last_ts = ts;
            }
        }
    });
    writer.join();
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(p->get_memtable().get_num_entries(), static_cast<std::size_t>(ROWS));
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
