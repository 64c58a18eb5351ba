// The merged scan over hand-made snapshots: which version of a key wins across
// mem-tables and levels, removals, timestamps after the read, empty sources,
// keys equal in value but not in bytes, failing loads, the close callback, and
// a randomized comparison with a plain model of versions.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/material_tuple_schema.h"
#include "corvane/common/big_decimal.h"
#include "merge-tree/merge_tree_iterator.h"
#include "merge-tree/segment_creator.h"
#include "tests/common/material_test_util.h"
#include "tests/merge-tree/scan_test_util.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace velmora::merge_tree {
namespace {

using scan_test::full_row;
using scan_test::row;
using scan_test::scan_env;
using scan_test::version;
using state_t = merge_tree_iterator::iterator_state;

version live(std::int64_t key, tx_timestamp ts, std::int64_t payload) { return version{key, ts, false, payload}; }
version removal(std::int64_t key, tx_timestamp ts) { return version{key, ts, true, 0}; }

class merge_tree_iterator_test : public ::testing::Test {
protected:
    scan_env env;
};

TEST_F(merge_tree_iterator_test, empty_snapshot_is_finished_at_once) {
    for (int variant = 0; variant < 3; ++variant) {
        snapshot snap;
        if (variant == 1) {
            snap = scan_env::make_snapshot({}, {});
        } else if (variant == 2) {
            snap = scan_env::make_snapshot({}, {tree_level{}, tree_level{}});
        }
        const auto it = env.scan(std::move(snap), 100);
        EXPECT_EQ(it->get_state(), state_t::FINISH) << variant;
        bool called = false;
        EXPECT_FALSE(it->get_next([&](const tuple_view&) { called = true; })) << variant;
        EXPECT_FALSE(called) << variant;
    }
}

// Sources of one snapshot: mem-tables newest first (the active one first),
// then levels from level 0.
struct edge_case {
    const char* name;
    std::vector<std::vector<version>> memtables;
    std::vector<std::vector<std::vector<version>>> levels;  // per level, per segment
    tx_timestamp read_ts;
    std::vector<row> expected;
};

TEST_F(merge_tree_iterator_test, newest_visible_version_wins) {
    const std::vector<edge_case> cases = {
        {"versions across levels and a mem-table",
         {{live(1, 20, 2)}},
         {{{live(1, 10, 1)}}, {{live(1, 30, 3)}}},
         25,
         {full_row(live(1, 20, 2))}},
        {"same key and timestamp: the mem-table's copy",
         {{live(1, 10, 1), live(2, 10, 2)}},
         {{{live(1, 10, 11), live(2, 10, 12), live(3, 10, 13)}}},
         10,
         {full_row(live(1, 10, 1)), full_row(live(2, 10, 2)), full_row(live(3, 10, 13))}},
        {"same key and timestamp: the newer mem-table's copy",
         {{live(1, 10, 2)}, {live(1, 10, 1)}},
         {},
         10,
         {full_row(live(1, 10, 2))}},
        {"same key and timestamp: the upper level's copy",
         {},
         {{{live(1, 10, 1)}}, {{live(1, 10, 2)}}},
         10,
         {full_row(live(1, 10, 1))}},
        {"a removal hides the deeper versions",
         {},
         {{{removal(1, 20), live(2, 20, 22)}}, {{live(1, 10, 1), live(2, 10, 2)}}},
         25,
         {full_row(live(2, 20, 22))}},
        {"a removal in a mem-table hides the levels",
         {{removal(2, 30)}},
         {{{live(1, 10, 1), live(2, 10, 2), live(3, 10, 3)}}},
         30,
         {full_row(live(1, 10, 1)), full_row(live(3, 10, 3))}},
        {"a removal after the read timestamp is ignored",
         {{removal(1, 40)}},
         {{{live(1, 20, 2)}}},
         30,
         {full_row(live(1, 20, 2))}},
        {"before the removal the older version is visible",
         {},
         {{{removal(1, 20)}}, {{live(1, 10, 1)}}},
         15,
         {full_row(live(1, 10, 1))}},
        {"newer versions do not hide the visible one",
         {{live(1, 50, 5)}},
         {{{live(1, 40, 4), live(1, 10, 1)}}},
         30,
         {full_row(live(1, 10, 1))}},
        {"a key with only newer versions is absent",
         {{live(1, 50, 5), live(2, 5, 2)}},
         {{{live(1, 40, 4)}}},
         30,
         {full_row(live(2, 5, 2))}},
        {"an empty mem-table takes no part",
         {{}, {live(2, 10, 2)}, {}},
         {{{live(1, 10, 1), live(3, 10, 3)}}},
         10,
         {full_row(live(1, 10, 1)), full_row(live(2, 10, 2)), full_row(live(3, 10, 3))}},
        {"versions of a key cross a segment boundary",
         {},
         {{{live(1, 10, 1), removal(2, 30)}, {live(2, 20, 2), live(2, 10, 1), live(3, 10, 3)}}},
         25,
         {full_row(live(1, 10, 1)), full_row(live(2, 20, 2)), full_row(live(3, 10, 3))}},
        {"interleaved sources",
         {{live(2, 10, 2), live(5, 10, 5)}},
         {{{live(1, 10, 1), live(4, 10, 4)}}, {{live(3, 10, 3), live(6, 10, 6)}}},
         10,
         {full_row(live(1, 10, 1)), full_row(live(2, 10, 2)), full_row(live(3, 10, 3)), full_row(live(4, 10, 4)),
          full_row(live(5, 10, 5)), full_row(live(6, 10, 6))}},
    };
    for (const edge_case& c : cases) {
        snapshot::memtables_t memtables;
        for (auto it = c.memtables.rbegin(); it != c.memtables.rend(); ++it) {
            memtables.push_back(env.memtable(*it));
        }
        levels_type levels;
        for (const auto& segments : c.levels) {
            tree_level level;
            for (const auto& versions : segments) {
                level.push_back(env.make_segment(versions));
            }
            levels.push_back(std::move(level));
        }
        const auto it = env.scan(scan_env::make_snapshot(std::move(memtables), std::move(levels)), c.read_ts);
        EXPECT_EQ(env.read_all(*it), c.expected) << c.name;
        bool called = false;
        EXPECT_FALSE(it->get_next([&](const tuple_view&) { called = true; })) << c.name;
        EXPECT_FALSE(called) << c.name;
    }
}

TEST_F(merge_tree_iterator_test, reads_only_the_requested_columns) {
    const auto make = [&] {
        return scan_env::make_snapshot({env.memtable({live(2, 10, 2), removal(3, 10)})},
                                       {{env.make_segment({live(1, 10, 1), live(3, 5, 3)})}});
    };
    const std::vector<std::pair<utils::bitset, std::vector<row>>> cases = {
        {utils::bitset{false, false, true}, {row{{}, {}, "p1"}, row{{}, {}, "p2"}}},
        {utils::bitset{false, true, false}, {row{{}, 1, {}}, row{{}, 2, {}}}},
        {utils::bitset{true, false, false}, {row{1, {}, {}}, row{2, {}, {}}}},
        {utils::bitset(3, false), {row{}, row{}}},
    };
    for (const auto& [columns, expected] : cases) {
        const auto it = env.scan(make(), 10, columns);
        EXPECT_EQ(scan_env::read_all(*it, columns), expected);
    }
}

TEST_F(merge_tree_iterator_test, reads_a_level_of_ten_segments_in_order) {
    std::vector<row> expected;
    tree_level level;
    for (std::int64_t s = 0; s < 10; ++s) {
        std::vector<version> versions;
        for (std::int64_t k = 10 * s; k < 10 * s + 10; ++k) {
            versions.push_back(live(k, 10, k + 1));
            expected.push_back(full_row(versions.back()));
        }
        level.push_back(env.make_segment(versions));
    }
    const auto it = env.scan(scan_env::make_snapshot({}, {std::move(level)}), 10);
    EXPECT_EQ(it->get_state(), state_t::FAST_FORWARD);
    EXPECT_EQ(env.read_all(*it), expected);
}

// A level alone runs without the queue; a mem-table beside it makes the
// level compare row by row only while their ranges overlap.
TEST_F(merge_tree_iterator_test, fast_forward_while_the_segment_tail_is_ahead_of_the_rest) {
    const auto first = env.make_segment({live(1, 10, 1), live(2, 10, 2)});
    const auto second = env.make_segment({live(3, 10, 3), live(4, 10, 4)});
    const auto it = env.scan(scan_env::make_snapshot({env.memtable({live(3, 20, 33)})}, {{first, second}}), 30);
    EXPECT_EQ(it->get_state(), state_t::FAST_FORWARD);
    EXPECT_EQ(it->get_current_level(), 1u);
    const utils::bitset all = env.all_columns();
    EXPECT_EQ(scan_env::next_row(*it, all), full_row(live(1, 10, 1)));
    EXPECT_EQ(scan_env::next_row(*it, all), full_row(live(2, 10, 2)));
    EXPECT_EQ(scan_env::next_row(*it, all), full_row(live(3, 20, 33)));
    EXPECT_EQ(scan_env::next_row(*it, all), full_row(live(4, 10, 4)));
    EXPECT_EQ(it->get_state(), state_t::FAST_FORWARD);
    EXPECT_FALSE(scan_env::next_row(*it, all));
    EXPECT_EQ(it->get_state(), state_t::FINISH);
}

// Variable-length keys, from a mem-table and from a segment, compare by
// their bytes whatever their lengths; the empty string is a key like any other.
TEST(merge_tree_iterator_string_key_test, orders_and_skips_by_the_whole_key) {
    const test::table t(test::make_descriptor({corvane_type::INT64, corvane_type::STRING}, {NO_COLUMN, 0}));
    const auto region = test::make_region(4, scan_env::BUFFER_SIZE);
    const test::temp_dir dir;
    const auto fill = [&](const std::vector<std::tuple<std::string, tx_timestamp, std::optional<std::int64_t>>>& rows) {
        auto p = std::make_shared<mem_table::persistable>(t.schema, region->get_buffer());
        for (const auto& [key, ts, value] : rows) {
            if (value) {
                p->insert(test::row(t, {*value, key})->tuple, ts, rowid_t(ts, *value));
            } else {
                p->insert(test::key(t, {key})->tuple, ts, rowid_t(ts, 0));
            }
        }
        return p;
    };
    const auto written = fill({{"", 10, 0}, {"a", 10, 1}, {"ab", 10, 9}, {"b", 10, 3}, {"ba", 10, 4}});
    const auto seg = std::make_shared<segment>(dir.path() / "1", t.schema, written->get_memtable(), 4);
    const auto active = fill({{"ab", 20, 2}, {"b", 20, std::nullopt}, {"bb", 40, 5}});
    merge_tree_iterator it(t.schema, scan_env::make_snapshot({active}, {{seg}}), 30, utils::bitset(2, true));
    std::vector<std::pair<std::string, std::int64_t>> rows;
    while (it.get_next([&](const tuple_view& row) {
        std::int64_t v;
        std::memcpy(&v, row.at(0)->data(), sizeof(v));
        rows.emplace_back(std::string(reinterpret_cast<const char*>(row.at(1)->data()), row.at(1)->size()), v);
    })) {
    }
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{"", 0}, {"a", 1}, {"ab", 2}, {"ba", 4}};
    EXPECT_EQ(rows, expected);
}

// Keys that compare equal while their bytes differ are one key, both when
// the sources are ordered and when older versions are skipped.
class equal_keys_test : public ::testing::Test {
protected:
    using bytes = std::vector<std::byte>;

    static schema::descriptor key_schema(corvane_type type) {
        return schema::descriptor({schema::column_descriptor("k", type, false),
                                   schema::column_descriptor("v", corvane_type::INT64, true)},
                                  {0, NO_COLUMN});
    }

    template <typename T>
    static bytes encode(T value) {
        bytes out(sizeof(T));
        std::memcpy(out.data(), &value, sizeof(T));
        return out;
    }

    static bytes decimal(std::int64_t unscaled, std::int16_t scale) {
        const corvane::big_decimal d(corvane::big_integer(unscaled), scale);
        bytes out(d.byte_size());
        d.store_bytes(out.data());
        return out;
    }

    struct entry {
        bytes key;
        tx_timestamp ts;
        bool removal;
        std::int64_t value;
    };

    std::shared_ptr<segment> make_segment(const schema::descriptor& schema, const std::vector<entry>& rows) {
        const material_tuple_schema material = schema.get_material_schema();
        const auto path = dir.path() / std::to_string(++segments);
        {
            segment_creator creator(path, schema, material, 4);
            for (const entry& e : rows) {
                const bytes value = encode(e.value);
                std::vector<std::byte> memory(64 + e.key.size());
                const material_tuple t = test::lay_out(
                    material, {corvane::bytes_view(e.key.data(), e.key.size()), corvane::bytes_view(value.data(), 8)},
                    memory.data());
                creator.add_row(e.ts, t, e.removal);
            }
            creator.close();
        }
        return std::make_shared<segment>(path, 4);
    }

    // Every value of column v the scan returns.
    static std::vector<std::int64_t> values(merge_tree_iterator& it) {
        std::vector<std::int64_t> out;
        while (it.get_next([&](const tuple_view& row) {
            std::int64_t v;
            std::memcpy(&v, row.at(1)->data(), sizeof(v));
            out.push_back(v);
        })) {
        }
        return out;
    }

    const test::temp_dir dir;
    int segments = 0;
};

TEST_F(equal_keys_test, one_key_whatever_its_bytes) {
    struct key_case {
        const char* name;
        corvane_type type;
        bytes a;  // in level 0
        bytes b;  // in level 1, equal in value, other bytes
        bytes greater;
    };
    const std::vector<key_case> cases = {
        {"DOUBLE zeros", corvane_type::DOUBLE, encode(-0.0), encode(0.0), encode(1.0)},
        {"FLOAT zeros", corvane_type::FLOAT, encode(-0.0f), encode(0.0f), encode(1.0f)},
        {"DECIMAL scales", corvane_type::DECIMAL, decimal(15, 1), decimal(150, 2), decimal(2, 0)},
    };
    for (const key_case& c : cases) {
        const schema::descriptor schema = key_schema(c.type);
        const auto scan = [&](std::vector<entry> upper, std::vector<entry> lower, tx_timestamp ts) {
            levels_type levels{{make_segment(schema, upper)}, {make_segment(schema, lower)}};
            merge_tree_iterator it(schema, scan_env::make_snapshot({}, std::move(levels)), ts,
                                   utils::bitset(2, true));
            return values(it);
        };
        // The deeper, older version is skipped as a repeated key.
        EXPECT_EQ(scan({{c.a, 20, false, 1}}, {{c.b, 10, false, 2}, {c.greater, 10, false, 3}}, 30),
                  (std::vector<std::int64_t>{1, 3}))
            << c.name;
        // A removal hides the version under the other bytes.
        EXPECT_EQ(scan({{c.a, 20, true, 0}}, {{c.b, 10, false, 2}, {c.greater, 10, false, 3}}, 30),
                  (std::vector<std::int64_t>{3}))
            << c.name;
        // The newer version decides even from the deeper level: the sources
        // are ordered by value, then by timestamp.
        EXPECT_EQ(scan({{c.a, 20, false, 1}, {c.greater, 20, false, 3}}, {{c.b, 30, false, 2}}, 40),
                  (std::vector<std::int64_t>{2, 3}))
            << c.name;
        EXPECT_EQ(scan({{c.a, 20, false, 1}, {c.greater, 20, false, 3}}, {{c.b, 30, false, 2}}, 25),
                  (std::vector<std::int64_t>{1, 3}))
            << c.name;
    }
}

TEST_F(merge_tree_iterator_test, failed_segment_load_is_thrown_and_the_scan_stays_finished) {
    tree_level level;
    for (std::int64_t s = 0; s < 6; ++s) {
        level.push_back(env.make_segment({live(2 * s, 10, 1), live(2 * s + 1, 10, 2)}));
    }
    // Damaged after opening, so that only the load of its columns finds it.
    std::filesystem::resize_file(level[3]->get_tx_ts_column().file_name(), 3);
    const auto it = env.scan(scan_env::make_snapshot({}, {std::move(level)}), 10);
    const utils::bitset all = env.all_columns();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(scan_env::next_row(*it, all)) << i;
    }
    bool called = false;
    EXPECT_THROW(it->get_next([&](const tuple_view&) { called = true; }), errors::error);
    EXPECT_FALSE(called);
    EXPECT_EQ(it->get_state(), state_t::FINISH);
    EXPECT_FALSE(it->get_next([&](const tuple_view&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(merge_tree_iterator_test, failed_first_load_is_thrown_from_the_constructor) {
    const auto seg = env.make_segment({live(1, 10, 1)});
    const utils::failpoint::scoped_arming fail(merge_tree_iterator::LOAD_FAILPOINT, utils::failpoint::action::fail);
    EXPECT_THROW(env.scan(scan_env::make_snapshot({env.memtable({live(2, 10, 2)})}, {{seg}}), 10),
                 errors::system_error);
}

TEST_F(merge_tree_iterator_test, consumer_failure_finishes_the_scan) {
    const auto it = env.scan(scan_env::make_snapshot({env.memtable({live(1, 10, 1), live(2, 10, 2)})}, {}), 10);
    EXPECT_THROW(it->get_next([](const tuple_view&) { throw std::runtime_error("consumer"); }), std::runtime_error);
    EXPECT_FALSE(it->get_next([](const tuple_view&) { ADD_FAILURE() << "called after the failure"; }));
}

TEST_F(merge_tree_iterator_test, close_callback_runs_once_after_the_snapshot_is_released) {
    const mem_table::memtable_ptr memtable = env.memtable({live(1, 10, 1)});
    const std::weak_ptr<mem_table::persistable> memtable_ref = memtable;
    auto state = std::make_shared<tree_state>(levels_type{{env.make_segment({live(2, 10, 2), live(3, 10, 3)})}},
                                              persisted_row_tag());
    const std::weak_ptr<tree_state> state_ref = state;
    auto it = std::make_unique<merge_tree_iterator>(env.t.schema, snapshot({memtable}, std::move(state)), 10,
                                                    env.all_columns());
    int calls = 0;
    it->on_close = [&] {
        ++calls;
        EXPECT_TRUE(state_ref.expired());
        EXPECT_EQ(memtable_ref.use_count(), 1) << "only the test's own reference is left";
    };
    ASSERT_TRUE(scan_env::next_row(*it, env.all_columns()));
    it.reset();
    EXPECT_EQ(calls, 1);
}

TEST_F(merge_tree_iterator_test, failing_close_callback_does_not_escape) {
    auto it = env.scan(scan_env::make_snapshot({}, {{env.make_segment({live(1, 10, 1)})}}), 10);
    it->on_close = [] { throw errors::error("callback"); };
    it.reset();
    auto other = env.scan(scan_env::make_snapshot({}, {}), 10);
    other->on_close = [] { throw 7; };
    other.reset();
}

// What a scan meets while it runs: a writer adding versions after the read
// timestamp to the active mem-table, and a flush handing a frozen mem-table
// over to its segment. Neither changes what the scan returns.
TEST_F(merge_tree_iterator_test, concurrent_writer_and_flush_do_not_change_the_scan) {
    std::vector<version> active_rows, frozen_rows, level_rows;
    std::vector<row> expected;
    for (std::int64_t k = 0; k < 600; ++k) {
        const version v = live(k, 10, k + 1);
        (k % 3 == 0 ? active_rows : k % 3 == 1 ? frozen_rows : level_rows).push_back(v);
        expected.push_back(full_row(v));
    }
    const mem_table::memtable_ptr active = env.memtable(active_rows);
    const mem_table::memtable_ptr frozen = env.memtable(frozen_rows);
    frozen->lock();
    const auto fallback_path = env.next_segment_path();
    const auto it = env.scan(scan_env::make_snapshot({frozen, active}, {{env.make_segment(level_rows)}}), 50);

    std::latch start(1);
    std::thread writer([&] {
        start.wait();
        for (std::int64_t k = 0; k < 600; k += 2) {
            active->insert(test::row(env.t, {k, std::int64_t{-1}, std::string("late")})->tuple, 100, rowid_t(k, 100));
        }
    });
    std::thread flusher([&] {
        start.wait();
        frozen->set_fallback(std::make_shared<segment>(fallback_path, env.t.schema, frozen->get_memtable(),
                                                       scan_env::GRANULARITY));
    });
    std::vector<row> rows;
    start.count_down();
    while (std::optional<row> r = scan_env::next_row(*it, env.all_columns())) {
        rows.push_back(*r);
    }
    writer.join();
    flusher.join();
    EXPECT_EQ(rows, expected);
}

// The model: every version of every key with its source rank (0 the newest
// source); the scan must give the newest live version visible at ts.
class randomized_scan_test : public ::testing::TestWithParam<unsigned> {
protected:
    struct ranked {
        version v;
        int rank;
    };

    static std::vector<row> expected_rows(const std::map<std::int64_t, std::vector<ranked>>& model, tx_timestamp ts,
                                          const utils::bitset& columns) {
        std::vector<row> rows;
        for (const auto& [key, versions] : model) {
            const ranked* best = nullptr;
            for (const ranked& r : versions) {
                if (r.v.ts > ts) {
                    continue;
                }
                if (best == nullptr || r.v.ts > best->v.ts || (r.v.ts == best->v.ts && r.rank < best->rank)) {
                    best = &r;
                }
            }
            if (best == nullptr || best->v.removal) {
                continue;
            }
            row full = full_row(best->v);
            rows.push_back(row{columns[0] ? full.c0 : std::nullopt, columns[1] ? full.c1 : std::nullopt,
                               columns[2] ? full.c2 : std::nullopt});
        }
        return rows;
    }
};

TEST_P(randomized_scan_test, equals_the_model) {
    std::mt19937 rng(GetParam());
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    scan_env env;

    const int num_memtables = uniform(0, 3);  // the first one is the active one
    const int num_levels = uniform(1, 3);
    const int num_sources = num_memtables + num_levels;
    const int num_keys = uniform(20, 200);

    // Versions per source, at most one per key and timestamp.
    std::vector<std::map<std::pair<std::int64_t, tx_timestamp>, version>> sources(num_sources);
    std::map<std::int64_t, std::vector<ranked>> model;
    const int num_versions = uniform(0, 4 * num_keys);
    for (int i = 0; i < num_versions; ++i) {
        const int source = uniform(0, num_sources - 1);
        const version v{uniform(0, num_keys - 1), uniform(1, 100), uniform(0, 4) == 0, uniform(1, 1000)};
        if (sources[source].emplace(std::make_pair(v.key, v.ts), v).second) {
            model[v.key].push_back(ranked{v, source});
        }
    }
    const auto versions_of = [&](int source) {
        std::vector<version> out;
        for (const auto& [k, v] : sources[source]) {
            out.push_back(v);
        }
        // Segment order: key ascending, newer first.
        std::sort(out.begin(), out.end(), [](const version& a, const version& b) {
            return a.key != b.key ? a.key < b.key : a.ts > b.ts;
        });
        return out;
    };

    std::vector<mem_table::memtable_ptr> newest_first;
    for (int m = 0; m < num_memtables; ++m) {
        newest_first.push_back(env.memtable(versions_of(m)));
    }
    levels_type levels;
    for (int l = 0; l < num_levels; ++l) {
        const std::vector<version> all = versions_of(num_memtables + l);
        tree_level level;
        // Cut anywhere, so that one key's versions may continue in the next segment.
        std::size_t start = 0;
        while (start < all.size()) {
            const std::size_t end = std::min(all.size(), start + static_cast<std::size_t>(uniform(1, 40)));
            level.push_back(env.make_segment(std::vector<version>(all.begin() + start, all.begin() + end)));
            start = end;
        }
        levels.push_back(std::move(level));
    }

    for (int round = 0; round < 3; ++round) {
        const tx_timestamp ts = uniform(0, 105);
        utils::bitset columns(3, false);
        for (std::size_t c = 0; c < 3; ++c) {
            columns[c] = round == 0 || uniform(0, 1) == 1;
        }
        // Frozen mem-tables (not the active one) hand over to their segment at a random row.
        std::vector<mem_table::memtable_ptr> memtables(newest_first.rbegin(), newest_first.rend());
        std::vector<std::pair<int, mem_table::memtable_ptr>> switches;
        for (int m = 1; m < num_memtables; ++m) {
            if (uniform(0, 1) == 1) {
                const mem_table::memtable_ptr copy = env.memtable(versions_of(m));
                memtables[static_cast<std::size_t>(num_memtables - 1 - m)] = copy;
                switches.emplace_back(uniform(0, num_keys), copy);
            }
        }
        const auto it = env.scan(snapshot(std::move(memtables), std::make_shared<tree_state>(levels_type(levels), persisted_row_tag())),
                                 ts, columns);
        std::vector<row> rows;
        for (int n = 0;; ++n) {
            for (auto& [after, p] : switches) {
                if (after == n && !p->is_locked()) {
                    p->lock();
                    p->set_fallback(env.write_fallback_segment(*p));
                }
            }
            std::optional<row> r = scan_env::next_row(*it, columns);
            if (!r) {
                break;
            }
            rows.push_back(*r);
        }
        ASSERT_EQ(rows, expected_rows(model, ts, columns)) << "seed " << GetParam() << " round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(seeds, randomized_scan_test, ::testing::Range(1u, 25u));

}  // namespace
}  // namespace velmora::merge_tree
