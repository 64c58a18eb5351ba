#include "pipeline/aggregate_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/compare.h"
#include "corvane/common/corvane_error.h"
#include "tests/common/engine_values.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_date;
using corvane::corvane_date_time;
using corvane::corvane_duration;
using corvane::corvane_period;
using corvane::corvane_time;
using corvane::corvane_timestamp;
using corvane::corvane_type;
using velmora::bytes_view;
using velmora::tuple_view;
using velmora::value_view;
using velmora::pipeline::aggregate_function;
using velmora::pipeline::aggregate_tuple;
using velmora::pipeline::aggregate_value;
using velmora::pipeline::combined_buffer;
using velmora::pipeline::make_aggregate_function;
using velmora::storage::corvane_aggregate_call;
using velmora::storage::corvane_aggregate_function;
using velmora::test::bytes;
using velmora::test::enc;
using velmora::test::enc_decimal;
using velmora::test::enc_number;
using velmora::test::enc_text;

using fn = corvane_aggregate_function;
using cell = std::optional<bytes>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Runs one function over single-value rows and copies the result out.
struct run_result {
    corvane_type type;
    cell value;
};

run_result run(fn code, corvane_type type, const std::vector<cell>& inputs) {
    const auto f = make_aggregate_function(code, 0, type);
    aggregate_value state;
    f->initialize(state);
    for (const cell& input : inputs) {
        f->aggregate(state, tuple_view{input ? value_view(bytes_view(*input)) : std::nullopt});
    }
    combined_buffer buffer;
    const value_view result = state.get_internal_slice(buffer);
    return {f->result_type(), result ? cell(bytes(result->begin(), result->end())) : std::nullopt};
}

// A result checked by its type's order where bit patterns may differ (NaN),
// and byte for byte otherwise, so that a DECIMAL's scale counts.
void expect_result(corvane_type type, const cell& actual, const cell& expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!actual) {
        return;
    }
    if (type == corvane_type::DOUBLE) {
        EXPECT_EQ(velmora::compare<double>(bytes_view(*actual), bytes_view(*expected)), 0);
    } else {
        EXPECT_EQ(*actual, *expected);
    }
}

struct fold_case {
    const char* what;
    fn function;
    corvane_type source;
    std::vector<cell> inputs;
    corvane_type result_type;
    cell expected;
};

std::vector<fold_case> fold_cases() {
    using T = corvane_type;
    const cell null;
    const auto i8 = [](int v) { return cell(enc(static_cast<std::int8_t>(v))); };
    const auto i32 = [](int v) { return cell(enc(static_cast<std::int32_t>(v))); };
    const auto i64 = [](std::int64_t v) { return cell(enc(v)); };
    const auto f64 = [](double v) { return cell(enc(v)); };
    const auto f32 = [](float v) { return cell(enc(v)); };
    const auto num = [](const char* v) { return cell(enc_number(v)); };
    const auto dec = [](const char* unscaled, std::int16_t scale) { return cell(enc_decimal(unscaled, scale)); };
    const auto text = [](const char* v) { return cell(enc_text(v)); };
    const auto raw = [](std::vector<int> v) {
        bytes out;
        for (int b : v) {
            out.push_back(static_cast<std::byte>(b));
        }
        return cell(out);
    };
    const std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    return {
        {"count of values, an empty string counts", fn::AGG_COUNT, T::STRING, {null, text(""), text("x")}, T::INT64, i64(2)},
        {"count of a BITMASK column", fn::AGG_COUNT, T::BITMASK, {raw({1}), null}, T::INT64, i64(1)},

        {"sum of no values is an integer zero", fn::AGG_SUM, T::INT32, {null, null}, T::INT64, i64(0)},
        {"sum of no values is a double zero", fn::AGG_SUM, T::DOUBLE, {null}, T::DOUBLE, f64(0.0)},
        {"sum of no values is a NUMBER zero", fn::AGG_SUM, T::NUMBER, {null}, T::NUMBER, num("0")},
        {"sum of no values is a DECIMAL zero of scale 0", fn::AGG_SUM, T::DECIMAL, {null}, T::DECIMAL, dec("0", 0)},
        {"sum widens INT8 before adding", fn::AGG_SUM, T::INT8, {i8(127), i8(1)}, T::INT64, i64(128)},
        {"INT64 sum wraps above the maximum", fn::AGG_SUM, T::INT64, {i64(max64), i64(1)}, T::INT64, i64(min64)},
        {"INT64 sum wraps below the minimum", fn::AGG_SUM, T::INT64, {i64(min64), null, i64(-1)}, T::INT64, i64(max64)},
        {"sum of FLOAT values is a double", fn::AGG_SUM, T::FLOAT, {f32(0.5F), f32(0.25F)}, T::DOUBLE, f64(0.75)},
        {"sum of NUMBER values is exact", fn::AGG_SUM, T::NUMBER,
         {num("99999999999999999999999999999"), num("1")}, T::NUMBER, num("100000000000000000000000000000")},
        {"sum of DECIMAL values takes the larger scale", fn::AGG_SUM, T::DECIMAL, {dec("15", 1), dec("225", 2)},
         T::DECIMAL, dec("375", 2)},

        {"avg of integers is a double", fn::AGG_AVG, T::INT32, {i32(1), null, i32(2)}, T::DOUBLE, f64(1.5)},
        {"avg of no integers is NaN", fn::AGG_AVG, T::INT64, {null}, T::DOUBLE, f64(NaN)},
        {"avg of no doubles is NaN", fn::AGG_AVG, T::DOUBLE, {}, T::DOUBLE, f64(NaN)},
        {"avg of NUMBER values truncates to a DECIMAL of scale 0", fn::AGG_AVG, T::NUMBER, {num("1"), num("2")},
         T::DECIMAL, dec("1", 0)},
        {"avg of negative NUMBER values truncates toward zero", fn::AGG_AVG, T::NUMBER, {num("-1"), num("-2")},
         T::DECIMAL, dec("-1", 0)},
        {"avg of DECIMAL values keeps the division's scale", fn::AGG_AVG, T::DECIMAL, {dec("15", 1), dec("25", 1)},
         T::DECIMAL, dec("2000000", 6)},
        {"avg of no DECIMAL values is NULL", fn::AGG_AVG, T::DECIMAL, {null, null}, T::DECIMAL, null},
        {"avg of no NUMBER values is NULL", fn::AGG_AVG, T::NUMBER, {}, T::DECIMAL, null},

        {"min of no values is NULL", fn::AGG_MIN, T::INT32, {null}, T::INT64, null},
        {"max of no values is NULL", fn::AGG_MAX, T::STRING, {null}, T::STRING, null},
        {"any of no values is NULL", fn::AGG_ANY, T::DECIMAL, {}, T::DECIMAL, null},
        {"min of integers is widened", fn::AGG_MIN, T::INT8, {i8(5), i8(-7), null, i8(3)}, T::INT64, i64(-7)},
        {"max of FLOAT values is a double", fn::AGG_MAX, T::FLOAT, {f32(-1.5F), f32(2.5F)}, T::DOUBLE, f64(2.5)},
        {"a NaN kept first stays the minimum", fn::AGG_MIN, T::DOUBLE, {f64(NaN), f64(1.0)}, T::DOUBLE, f64(NaN)},
        {"a NaN never replaces the minimum", fn::AGG_MIN, T::DOUBLE, {f64(1.0), f64(NaN)}, T::DOUBLE, f64(1.0)},
        {"min of strings: a proper prefix is smaller", fn::AGG_MIN, T::STRING, {text("abc"), text("ab")}, T::STRING,
         text("ab")},
        {"max of strings compares bytes unsigned", fn::AGG_MAX, T::STRING, {text("b"), text("\xC3\xA9"), text("z")},
         T::STRING, text("\xC3\xA9")},
        {"max of byte arrays compares bytes unsigned", fn::AGG_MAX, T::BYTE_ARRAY, {raw({0x7F}), raw({0x80})},
         T::BYTE_ARRAY, raw({0x80})},
        {"min of UUIDs by their stored bytes", fn::AGG_MIN, T::UUID,
         {cell(enc(corvane::uuid(-1, 0))), cell(enc(corvane::uuid(1, 0)))}, T::UUID, cell(enc(corvane::uuid(1, 0)))},
        {"min of NUMBER values beyond 64 bits", fn::AGG_MIN, T::NUMBER,
         {num("5"), num("-123456789012345678901234567890"), num("99999999999999999999")}, T::NUMBER,
         num("-123456789012345678901234567890")},
        {"max of NUMBER values beyond 64 bits", fn::AGG_MAX, T::NUMBER,
         {num("5"), num("-123456789012345678901234567890"), num("99999999999999999999")}, T::NUMBER,
         num("99999999999999999999")},
        {"min of DECIMAL values by value whatever the scale", fn::AGG_MIN, T::DECIMAL, {dec("15", 1), dec("149", 2)},
         T::DECIMAL, dec("149", 2)},
        {"max of equal DECIMAL values keeps the first form", fn::AGG_MAX, T::DECIMAL, {dec("10", 1), dec("100", 2)},
         T::DECIMAL, dec("10", 1)},
        {"min of times", fn::AGG_MIN, T::TIME,
         {cell(enc(corvane_time(10, 0, 0, 500000000))), cell(enc(corvane_time(9, 59, 59, 900000000)))}, T::TIME,
         cell(enc(corvane_time(9, 59, 59, 900000000)))},
        {"max of dates is the latest", fn::AGG_MAX, T::DATE,
         {cell(enc(corvane_date(2020, 5, 1))), cell(enc(corvane_date(2021, 1, 1))), cell(enc(corvane_date(-3, 12, 31)))},
         T::DATE, cell(enc(corvane_date(2021, 1, 1)))},
        {"max of date-times", fn::AGG_MAX, T::DATETIME,
         {cell(enc(corvane_date_time(corvane_date(2020, 1, 1), corvane_time(23, 0, 0, 0)))),
          cell(enc(corvane_date_time(corvane_date(2020, 1, 2), corvane_time(1, 0, 0, 0))))},
         T::DATETIME, cell(enc(corvane_date_time(corvane_date(2020, 1, 2), corvane_time(1, 0, 0, 0))))},
        {"min of timestamps", fn::AGG_MIN, T::TIMESTAMP,
         {cell(enc(corvane_timestamp(5, 1))), cell(enc(corvane_timestamp(-5, 999)))}, T::TIMESTAMP,
         cell(enc(corvane_timestamp(-5, 999)))},
        {"max of durations", fn::AGG_MAX, T::DURATION,
         {cell(enc(corvane_duration(1, 2))), cell(enc(corvane_duration(1, 3)))}, T::DURATION,
         cell(enc(corvane_duration(1, 3)))},
        {"min of periods", fn::AGG_MIN, T::PERIOD,
         {cell(enc(corvane_period(1, 0, 0))), cell(enc(corvane_period(0, 11, 30)))}, T::PERIOD,
         cell(enc(corvane_period(0, 11, 30)))},
        {"any is the last non-null value", fn::AGG_ANY, T::INT32, {null, i32(5), null, i32(7), null}, T::INT64,
         i64(7)},
        {"any of strings", fn::AGG_ANY, T::STRING, {text("long value"), text("x")}, T::STRING, text("x")},
        {"any of DECIMAL values keeps the form", fn::AGG_ANY, T::DECIMAL, {dec("1", 0), dec("150", 2)}, T::DECIMAL,
         dec("150", 2)},
    };
}

TEST(AggregateFunctionTest, FoldsValuesOfAGroup) {
    for (const fold_case& c : fold_cases()) {
        SCOPED_TRACE(c.what);
        const run_result r = run(c.function, c.source, c.inputs);
        EXPECT_EQ(r.type, c.result_type);
        expect_result(c.result_type, r.value, c.expected);
    }
}

TEST(AggregateFunctionTest, CountStarCountsRowsWhateverTheirValues) {
    const auto f = make_aggregate_function(fn::AGG_COUNT, -1, corvane_type::BOOLEAN);
    EXPECT_EQ(f->result_name("ignored"), "count(*)");
    EXPECT_EQ(f->result_type(), corvane_type::INT64);
    aggregate_value state;
    f->initialize(state);
    for (int i = 0; i < 3; ++i) {
        f->aggregate(state, tuple_view{});
    }
    combined_buffer buffer;
    EXPECT_EQ(*state.get_internal_slice(buffer), bytes_view(enc(std::int64_t{3})));
}

TEST(AggregateFunctionTest, FactoryRefusesBadCalls) {
    struct refused {
        fn function;
        ssize_t index;
        corvane_type type;
        const char* message;
    };
    const refused cases[] = {
        {fn::AGG_SUM, -1, corvane_type::INT32, "Bad aggregate call"},
        {fn::AGG_ANY, -1, corvane_type::INT32, "Bad aggregate call"},
        {static_cast<fn>(6), 0, corvane_type::INT32, "Unsupported aggregate function"},
        {static_cast<fn>(7), 0, corvane_type::INT32, "Unsupported aggregate function"},
        {fn::AGG_MIN, 0, corvane_type::BOOLEAN, "Unsupported aggregate function column type: 1"},
        {fn::AGG_MAX, 0, corvane_type::BITMASK, "Unsupported aggregate function column type: 14"},
        {fn::AGG_ANY, 0, corvane_type::NIL, "Unsupported aggregate function column type: 0"},
        {fn::AGG_ANY, 0, corvane_type::UNDEFINED, "Unsupported aggregate function column type: 20"},
        {fn::AGG_SUM, 0, corvane_type::DATE, "Unsupported aggregate function column type: 9"},
        {fn::AGG_AVG, 0, corvane_type::STRING, "Unsupported aggregate function column type: 15"},
        {fn::AGG_SUM, 0, corvane_type::UUID, "Unsupported aggregate function column type: 13"},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            make_aggregate_function(c.function, c.index, c.type);
            ADD_FAILURE() << "accepted";
        } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(AggregateFunctionTest, DistinctCallsAreRefused) {
    const corvane_aggregate_call distinct{3, fn::AGG_COUNT, true};
    try {
        make_aggregate_function(distinct, 0, corvane_type::INT32);
        ADD_FAILURE() << "accepted";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "DISTINCT aggregate calls are not supported");
    }
    const corvane_aggregate_call plain{3, fn::AGG_SUM, false};
    EXPECT_EQ(make_aggregate_function(plain, 0, corvane_type::INT32)->result_name("q"), "sum(q)");
}

TEST(AggregateFunctionTest, NamesTheOutputColumn) {
    const std::pair<fn, const char*> cases[] = {
        {fn::AGG_SUM, "sum(price)"}, {fn::AGG_AVG, "avg(price)"},     {fn::AGG_MIN, "min(price)"},
        {fn::AGG_MAX, "max(price)"}, {fn::AGG_COUNT, "count(price)"}, {fn::AGG_ANY, "price"},
    };
    for (const auto& [function, name] : cases) {
        EXPECT_EQ(make_aggregate_function(function, 2, corvane_type::DOUBLE)->result_name("price"), name);
    }
}

TEST(AggregateFunctionTest, ResultTypesFollowTheSourceType) {
    using T = corvane_type;
    struct typed {
        T source;
        std::optional<T> sum;  // SUM; AVG is DOUBLE or DECIMAL alongside
        T extreme;             // MIN, MAX and ANY
    };
    const typed cases[] = {
        {T::INT8, T::INT64, T::INT64},       {T::INT16, T::INT64, T::INT64},     {T::INT32, T::INT64, T::INT64},
        {T::INT64, T::INT64, T::INT64},      {T::FLOAT, T::DOUBLE, T::DOUBLE},   {T::DOUBLE, T::DOUBLE, T::DOUBLE},
        {T::DECIMAL, T::DECIMAL, T::DECIMAL}, {T::NUMBER, T::NUMBER, T::NUMBER}, {T::DATE, {}, T::DATE},
        {T::TIME, {}, T::TIME},              {T::DATETIME, {}, T::DATETIME},     {T::TIMESTAMP, {}, T::TIMESTAMP},
        {T::UUID, {}, T::UUID},              {T::STRING, {}, T::STRING},         {T::BYTE_ARRAY, {}, T::BYTE_ARRAY},
        {T::PERIOD, {}, T::PERIOD},          {T::DURATION, {}, T::DURATION},
    };
    for (const typed& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        EXPECT_EQ(make_aggregate_function(fn::AGG_COUNT, 0, c.source)->result_type(), T::INT64);
        for (const fn f : {fn::AGG_MIN, fn::AGG_MAX, fn::AGG_ANY}) {
            EXPECT_EQ(make_aggregate_function(f, 0, c.source)->result_type(), c.extreme);
        }
        if (c.sum) {
            EXPECT_EQ(make_aggregate_function(fn::AGG_SUM, 0, c.source)->result_type(), *c.sum);
            const bool big = c.source == T::DECIMAL || c.source == T::NUMBER;
            EXPECT_EQ(make_aggregate_function(fn::AGG_AVG, 0, c.source)->result_type(), big ? T::DECIMAL : T::DOUBLE);
        }
    }
}

TEST(AggregateFunctionTest, FixedWidthResultsPointIntoTheState) {
    const auto f = make_aggregate_function(fn::AGG_COUNT, 0, corvane_type::INT32);
    aggregate_value state;
    f->initialize(state);
    const bytes one = enc(std::int32_t{1});
    f->aggregate(state, tuple_view{bytes_view(one)});
    combined_buffer buffer;
    const value_view view = state.get_internal_slice(buffer);
    EXPECT_EQ(*view, bytes_view(enc(std::int64_t{1})));
    f->aggregate(state, tuple_view{bytes_view(one)});
    EXPECT_EQ(*view, bytes_view(enc(std::int64_t{2})));
}

TEST(AggregateFunctionTest, ReadsTheValueAtItsSourceIndex) {
    const auto sum = make_aggregate_function(fn::AGG_SUM, 1, corvane_type::INT32);
    aggregate_value state;
    sum->initialize(state);
    const bytes a = enc(std::int32_t{100});
    const bytes b = enc(std::int32_t{7});
    sum->aggregate(state, tuple_view{bytes_view(a), bytes_view(b)});
    sum->aggregate(state, tuple_view{bytes_view(b), std::nullopt});
    combined_buffer buffer;
    EXPECT_EQ(*state.get_internal_slice(buffer), bytes_view(enc(std::int64_t{7})));
}

TEST(AggregateFunctionTest, BadInputFailsAndLeavesTheState) {
    struct bad {
        const char* what;
        fn function;
        corvane_type type;
        tuple_view row;
    };
    const bytes three(3);
    const bytes one(1);
    const bytes good = enc(std::int32_t{4});
    const bad cases[] = {
        {"a short INT32", fn::AGG_SUM, corvane_type::INT32, {bytes_view(three)}},
        {"a long INT32 value", fn::AGG_MIN, corvane_type::INT32, {bytes_view(enc(std::int64_t{1}))}},
        {"a DECIMAL without its scale", fn::AGG_SUM, corvane_type::DECIMAL, {bytes_view(one)}},
        {"a short DATE", fn::AGG_MAX, corvane_type::DATE, {bytes_view(one)}},
        {"an index past the row", fn::AGG_COUNT, corvane_type::INT32, {}},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = make_aggregate_function(c.function, 0, c.type);
        aggregate_value state;
        f->initialize(state);
        const auto before = state.value.index();
        EXPECT_THROW(f->aggregate(state, c.row), errors::error);
        EXPECT_EQ(state.value.index(), before);
    }
    // A failure after values were added keeps the sum so far.
    const auto sum = make_aggregate_function(fn::AGG_SUM, 0, corvane_type::INT32);
    aggregate_value state;
    sum->initialize(state);
    sum->aggregate(state, tuple_view{bytes_view(good)});
    EXPECT_THROW(sum->aggregate(state, tuple_view{bytes_view(three)}), errors::error);
    combined_buffer buffer;
    EXPECT_EQ(*state.get_internal_slice(buffer), bytes_view(enc(std::int64_t{4})));
}

TEST(AggregateFunctionTest, StateOfAnotherFunctionIsUnexpected) {
    const auto count = make_aggregate_function(fn::AGG_COUNT, 0, corvane_type::DOUBLE);
    const auto sum = make_aggregate_function(fn::AGG_SUM, 0, corvane_type::DOUBLE);
    aggregate_value state;
    count->initialize(state);
    const bytes value = enc(1.0);
    try {
        sum->aggregate(state, tuple_view{bytes_view(value)});
        ADD_FAILURE() << "accepted";
    } catch (const std::bad_variant_access& e) {
        EXPECT_STREQ(e.what(), "Unexpected index");
    }
}

TEST(AggregateFunctionTest, InitializeReplacesAnEarlierState) {
    const auto max = make_aggregate_function(fn::AGG_MAX, 0, corvane_type::INT64);
    aggregate_value state;
    state.value = std::int64_t{9};
    max->initialize(state);
    combined_buffer buffer;
    EXPECT_FALSE(state.get_internal_slice(buffer).has_value());
}

TEST(AggregateTupleTest, OneResultPerStateOverMatchingBuffers) {
    aggregate_tuple tuple;
    tuple.values.resize(3);
    tuple.values[0].value = std::int64_t{5};
    tuple.values[2].value = corvane_date(2024, 2, 29);
    std::vector<combined_buffer> buffers(5);
    const tuple_view row = tuple.get_internal_tuple(buffers);
    EXPECT_EQ(buffers.size(), 3U);
    ASSERT_EQ(row.size(), 3U);
    EXPECT_EQ(*row[0], bytes_view(enc(std::int64_t{5})));
    EXPECT_FALSE(row[1].has_value());
    EXPECT_EQ(*row[2], bytes_view(enc(corvane_date(2024, 2, 29))));

    std::vector<combined_buffer> none;
    EXPECT_EQ(tuple.get_internal_tuple(none).size(), 3U);
    EXPECT_EQ(none.size(), 3U);
}

TEST(AggregateTupleTest, EncodesEveryStateKind) {
    aggregate_value uuid_state;
    uuid_state.value = corvane::uuid(-2, 3);
    combined_buffer buffer;
    EXPECT_EQ(*uuid_state.get_internal_slice(buffer), bytes_view(enc(corvane::uuid(-2, 3))));

    aggregate_value unsigned_state;
    unsigned_state.value = std::uint64_t{7};
    EXPECT_EQ(*unsigned_state.get_internal_slice(buffer), bytes_view(enc(std::uint64_t{7})));

    aggregate_value number_state;
    number_state.value = corvane::big_integer("-340282366920938463463374607431768211456");
    EXPECT_EQ(*number_state.get_internal_slice(buffer),
              bytes_view(enc_number("-340282366920938463463374607431768211456")));
}

}  // namespace
