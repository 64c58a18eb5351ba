#include "pipeline/aggregate_iterator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/compare.h"
#include "schema/derived_schema.h"
#include "tests/pipeline/row_source.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::NO_COLUMN;
using velmora::tuple_view;
using velmora::pipeline::aggregate_function;
using velmora::pipeline::aggregate_iterator;
using velmora::pipeline::make_aggregate_function;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using velmora::storage::corvane_aggregate_function;
using velmora::test::bytes;
using velmora::test::cell;
using velmora::test::drain;
using velmora::test::enc;
using velmora::test::enc_decimal;
using velmora::test::enc_text;
using velmora::test::row;
using velmora::test::row_source;
using velmora::utils::bitset;

using fn = corvane_aggregate_function;

struct call {
    fn function;
    ssize_t index;  // position in the source rows, -1 counts rows
};

// A source table of the given column types (the first column the table's key)
// and the iterator over its rows grouped by `group_set`.
std::unique_ptr<aggregate_iterator> make_iterator(const std::vector<corvane_type>& types, std::vector<row> rows,
                                                  const bitset& group_set, const std::vector<call>& calls,
                                                  std::size_t fail_at = row_source::NEVER) {
    std::vector<column_descriptor> columns;
    std::vector<std::uint32_t> key(types.size(), NO_COLUMN);
    key[0] = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        columns.emplace_back(fmt::format("c{}", i), types[i], true);
    }
    const descriptor table(columns, key);
    std::vector<std::unique_ptr<aggregate_function>> functions;
    for (const call& c : calls) {
        const corvane_type type = c.index < 0 ? corvane_type::NIL : types[static_cast<std::size_t>(c.index)];
        functions.push_back(make_aggregate_function(c.function, c.index, type));
    }
    return std::make_unique<aggregate_iterator>(std::make_unique<row_source>(std::move(rows), fail_at), group_set,
                                                velmora::schema::make_group_set_schema(table, group_set),
                                                std::move(functions));
}

bitset bits(std::size_t size, std::initializer_list<std::size_t> set) {
    bitset b(size);
    for (const std::size_t i : set) {
        b.set(i);
    }
    return b;
}

cell i32(std::int32_t v) { return enc(v); }
cell i64(std::int64_t v) { return enc(v); }
cell f64(double v) { return enc(v); }
cell dec(const char* unscaled, std::int16_t scale) { return enc_decimal(unscaled, scale); }

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const cell NULL_CELL;

TEST(AggregateIteratorTest, EmptySourceWithoutGroupSetGivesOneRow) {
    const auto it = make_iterator({corvane_type::INT32, corvane_type::INT64, corvane_type::DOUBLE, corvane_type::DECIMAL},
                                  {}, bitset(),
                                  {{fn::AGG_COUNT, -1}, {fn::AGG_SUM, 1}, {fn::AGG_MIN, 1}, {fn::AGG_MAX, 1},
                                   {fn::AGG_ANY, 1}, {fn::AGG_AVG, 2}, {fn::AGG_AVG, 3}});
    const std::vector<row> rows = drain(*it);
    ASSERT_EQ(rows.size(), 1U);
    const row& r = rows[0];
    ASSERT_EQ(r.size(), 7U);
    EXPECT_EQ(r[0], i64(0));
    EXPECT_EQ(r[1], i64(0));
    EXPECT_EQ(r[2], NULL_CELL);
    EXPECT_EQ(r[3], NULL_CELL);
    EXPECT_EQ(r[4], NULL_CELL);
    ASSERT_TRUE(r[5].has_value());
    EXPECT_TRUE(std::isnan(velmora::storage::unmarshal<double>(r[5]->data())));
    EXPECT_EQ(r[6], NULL_CELL);
    EXPECT_FALSE(it->get_next([](const tuple_view&) { ADD_FAILURE() << "consumer called"; }));
}

struct grouping_case {
    const char* what;
    std::vector<corvane_type> types;
    std::vector<row> rows;
    bitset group_set;
    std::vector<call> calls;
    std::vector<row> expected;
};

std::vector<grouping_case> grouping_cases() {
    using T = corvane_type;
    return {
        {"empty source, group set without bits", {T::INT32}, {}, bits(1, {}), {{fn::AGG_COUNT, -1}}, {}},
        {"group set without bits makes one group", {T::INT32}, {{i32(4)}, {i32(5)}, {NULL_CELL}}, bits(3, {}),
         {{fn::AGG_COUNT, -1}, {fn::AGG_SUM, 0}}, {{i64(3), i64(9)}}},
        {"groups in ascending key order", {T::INT32}, {{i32(3)}, {i32(1)}, {i32(3)}, {i32(2)}}, bits(1, {0}),
         {{fn::AGG_ANY, 0}, {fn::AGG_COUNT, 0}}, {{i64(1), i64(1)}, {i64(2), i64(1)}, {i64(3), i64(2)}}},
        {"no functions: one empty row per group", {T::INT32}, {{i32(3)}, {i32(1)}, {i32(3)}}, bits(1, {0}), {},
         {{}, {}}},
        {"two group columns order by the first, then the second", {T::INT32, T::INT64, T::INT32},
         {{i32(2), i64(9), i32(1)}, {i32(1), i64(9), i32(2)}, {i32(1), i64(8), i32(1)}, {i32(2), i64(9), i32(3)}},
         bits(3, {0, 2}), {{fn::AGG_ANY, 0}, {fn::AGG_ANY, 2}, {fn::AGG_SUM, 1}},
         {{i64(1), i64(1), i64(8)}, {i64(1), i64(2), i64(9)}, {i64(2), i64(1), i64(9)}, {i64(2), i64(3), i64(9)}}},
        {"a group column that is not the first", {T::INT32, T::INT32}, {{i32(1), i32(20)}, {i32(2), i32(10)}},
         bits(2, {1}), {{fn::AGG_SUM, 0}}, {{i64(2)}, {i64(1)}}},
        {"NULL keys are one group before every value", {T::INT32, T::INT64},
         {{i32(2), i64(1)}, {NULL_CELL, i64(2)}, {i32(std::numeric_limits<std::int32_t>::min()), i64(4)},
          {NULL_CELL, i64(8)}},
         bits(2, {0}), {{fn::AGG_SUM, 1}, {fn::AGG_ANY, 0}},
         {{i64(10), NULL_CELL}, {i64(4), i64(std::numeric_limits<std::int32_t>::min())}, {i64(1), i64(2)}}},
        {"NULL in a second key column", {T::INT32, T::INT32},
         {{i32(1), i32(5)}, {i32(1), NULL_CELL}, {i32(0), i32(5)}, {i32(1), NULL_CELL}}, bits(2, {0, 1}),
         {{fn::AGG_COUNT, -1}, {fn::AGG_ANY, 1}}, {{i64(1), i64(5)}, {i64(2), NULL_CELL}, {i64(1), i64(5)}}},
        {"NaN keys are one group after every number", {T::DOUBLE, T::INT64},
         {{f64(NaN), i64(1)}, {f64(std::numeric_limits<double>::infinity()), i64(2)}, {f64(-NaN), i64(4)},
          {f64(1.0), i64(8)}, {f64(std::nan("7")), i64(16)}},
         bits(2, {0}), {{fn::AGG_SUM, 1}},
         {{i64(8)}, {i64(2)}, {i64(21)}}},
        {"-0.0 and +0.0 are one group", {T::DOUBLE, T::INT64},
         {{f64(0.0), i64(1)}, {f64(-0.0), i64(2)}, {f64(-1.0), i64(4)}}, bits(2, {0}), {{fn::AGG_SUM, 1}},
         {{i64(4)}, {i64(3)}}},
        {"FLOAT -0.0 and +0.0 are one group, and so are NaNs", {T::FLOAT, T::INT64},
         {{cell(enc(-0.0F)), i64(1)}, {cell(enc(std::numeric_limits<float>::quiet_NaN())), i64(2)},
          {cell(enc(0.0F)), i64(4)}, {cell(enc(-std::numeric_limits<float>::quiet_NaN())), i64(8)}},
         bits(2, {0}), {{fn::AGG_SUM, 1}, {fn::AGG_COUNT, -1}}, {{i64(5), i64(2)}, {i64(10), i64(2)}}},
        {"DECIMAL keys equal by value are one group", {T::DECIMAL, T::INT64},
         {{dec("15", 1), i64(1)}, {dec("150", 2), i64(2)}, {dec("2", 0), i64(4)}, {dec("1500", 3), i64(8)}},
         bits(2, {0}), {{fn::AGG_SUM, 1}, {fn::AGG_ANY, 0}}, {{i64(11), dec("1500", 3)}, {i64(4), dec("2", 0)}}},
    };
}

TEST(AggregateIteratorTest, GroupsRowsByKey) {
    for (const grouping_case& c : grouping_cases()) {
        SCOPED_TRACE(c.what);
        const auto it = make_iterator(c.types, c.rows, c.group_set, c.calls);
        EXPECT_EQ(drain(*it), c.expected);
        EXPECT_FALSE(it->get_next([](const tuple_view&) { ADD_FAILURE() << "consumer called"; }));
    }
}

TEST(AggregateIteratorTest, FailureWhileDrainingIsThrownByEveryLaterCall) {
    struct failing {
        const char* what;
        std::vector<row> rows;
        std::size_t fail_at;
        const char* message;
    };
    const failing cases[] = {
        {"the source fails", {{i32(1)}, {i32(2)}, {i32(3)}}, 2, "source failed"},
        {"a function fails on a bad value", {{i32(1)}, {cell(bytes(3))}, {i32(3)}}, row_source::NEVER,
         "Aggregate source value of 3 bytes does not fit its type"},
    };
    for (const failing& c : cases) {
        SCOPED_TRACE(c.what);
        const auto it = make_iterator({corvane_type::INT32}, c.rows, bitset(), {{fn::AGG_SUM, 0}}, c.fail_at);
        for (int call = 0; call < 3; ++call) {
            try {
                it->get_next([](const tuple_view&) { ADD_FAILURE() << "consumer called"; });
                ADD_FAILURE() << "no failure";
            } catch (const errors::error& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(AggregateIteratorTest, GroupStaysWhenTheConsumerFails) {
    const auto it = make_iterator({corvane_type::INT32}, {{i32(2)}, {i32(1)}}, bits(1, {0}), {{fn::AGG_ANY, 0}});
    EXPECT_THROW(it->get_next([](const tuple_view&) { throw errors::error("consumer failed"); }), errors::error);
    EXPECT_EQ(drain(*it), (std::vector<row>{{i64(1)}, {i64(2)}}));
}

TEST(AggregateIteratorTest, RefusesMismatchedGroupSchemaAndRows) {
    const descriptor table({column_descriptor("k", corvane_type::INT32, false), column_descriptor("v", corvane_type::INT32, true)},
                           {0, NO_COLUMN});
    const bitset both = bits(2, {0, 1});
    EXPECT_THROW(aggregate_iterator(std::make_unique<row_source>(std::vector<row>{}), both,
                                    velmora::schema::make_group_set_schema(table, bits(2, {0})), {}),
                 errors::error);
    EXPECT_THROW(aggregate_iterator(nullptr, bitset(), descriptor(), {}), errors::error);

    // A group column past the rows the source yields.
    const auto it = make_iterator({corvane_type::INT32, corvane_type::INT32}, {{i32(1)}}, bits(2, {1}), {});
    EXPECT_THROW(drain(*it), errors::error);
}

// MIN and MAX of byte strings in every order of the values, among them
// proper prefixes of one another (whose byte order is the length difference,
// not -1 or 1) and a non-ASCII value that sorts after every ASCII one. The
// grouped rows put the values into group 1 in the permutation's order and into
// group 2 in the reverse order, interleaved.
TEST(AggregateIteratorTest, MinAndMaxOfByteStringsInEveryOrder) {
    const cell empty = enc_text("");
    const cell highest = enc_text("\xC3\xA9-1550");
    std::vector<cell> values = {empty, enc_text("a"), enc_text("ab"), enc_text("abcd"), enc_text("abd"),
                                enc_text("b"), highest};
    std::sort(values.begin(), values.end());
    for (const corvane_type type : {corvane_type::STRING, corvane_type::BYTE_ARRAY}) {
        SCOPED_TRACE(static_cast<int>(type));
        std::vector<cell> order = values;
        do {
            std::vector<row> ungrouped;
            std::vector<row> grouped;
            for (std::size_t i = 0; i < order.size(); ++i) {
                ungrouped.push_back({i32(1), order[i]});
                grouped.push_back({i32(1), order[i]});
                grouped.push_back({i32(2), order[order.size() - 1 - i]});
            }
            const std::vector<call> calls = {{fn::AGG_MIN, 1}, {fn::AGG_MAX, 1}};
            const auto all = make_iterator({corvane_type::INT32, type}, ungrouped, bitset(), calls);
            const auto by_key = make_iterator({corvane_type::INT32, type}, grouped, bits(2, {0}), calls);
            const std::vector<row> one = {{empty, highest}};
            const std::vector<row> two = {{empty, highest}, {empty, highest}};
            if (drain(*all) != one || drain(*by_key) != two) {
                ADD_FAILURE() << "wrong MIN or MAX for the values in the order "
                              << ::testing::PrintToString(order);
                break;
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Many groups and rows against a plain model. The rows are (k INT32, v INT64,
// s INT32 from 0 to 2, t INT64 of large values and NULL); keys of one column
// with few and with many distinct values, of several columns whose values
// straddle the iterator's packed key words, and keys too wide to pack.
TEST(AggregateIteratorTest, MatchesAModelOnRandomRows) {
    struct model_case {
        int key_range;                        // k from -key_range to key_range
        std::vector<std::size_t> key_columns;  // ascending
    };
    const model_case cases[] = {
        {20, {0}}, {3000, {0}}, {20, {0, 2}}, {20, {0, 3}}, {5, {0, 2, 3}}, {5, {0, 1, 3}}, {5, {3}},
    };
    for (const model_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.key_columns) + " over " + std::to_string(c.key_range));
        std::mt19937_64 rng(20261226);
        std::uniform_int_distribution<int> key(-c.key_range, c.key_range);
        std::uniform_int_distribution<std::int64_t> value(-1000, 1000);
        std::uniform_int_distribution<std::int32_t> small(0, 2);
        std::vector<row> rows;
        // key values (NULL as nullopt) -> count, sum of v
        std::map<std::vector<std::optional<std::int64_t>>, std::pair<std::int64_t, std::int64_t>> model;
        for (int i = 0; i < 20000; ++i) {
            const auto k = static_cast<std::int32_t>(key(rng));
            const std::int64_t v = value(rng);
            const std::int32_t s = small(rng);
            const int t_pick = small(rng);
            const std::optional<std::int64_t> t =
                t_pick == 0 ? std::nullopt : std::optional<std::int64_t>(t_pick * (std::int64_t{1} << 40) + 0x7F);
            rows.push_back({i32(k), i64(v), i32(s), t ? i64(*t) : NULL_CELL});
            const std::optional<std::int64_t> values[] = {k, v, s, t};
            std::vector<std::optional<std::int64_t>> model_key;
            for (const std::size_t col : c.key_columns) {
                model_key.push_back(values[col]);
            }
            auto& [count, sum] = model[model_key];
            ++count;
            sum += v;
        }
        std::vector<row> expected;
        for (const auto& [k, cs] : model) {
            row r;
            for (const auto& element : k) {
                r.push_back(element ? i64(*element) : NULL_CELL);
            }
            r.push_back(i64(cs.first));
            r.push_back(i64(cs.second));
            expected.push_back(std::move(r));
        }
        std::vector<call> calls;
        for (const std::size_t col : c.key_columns) {
            calls.push_back({fn::AGG_ANY, static_cast<ssize_t>(col)});
        }
        calls.push_back({fn::AGG_COUNT, -1});
        calls.push_back({fn::AGG_SUM, 1});
        bitset group_set(4);
        for (const std::size_t col : c.key_columns) {
            group_set.set(col);
        }
        const auto it = make_iterator({corvane_type::INT32, corvane_type::INT64, corvane_type::INT32, corvane_type::INT64},
                                      rows, group_set, calls);
        EXPECT_EQ(drain(*it), expected);
    }
}

}  // namespace
