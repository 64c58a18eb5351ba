// Grouped aggregation on its hot path: COUNT(*) and SUM over an INT64 column
// grouped by an INT32 column of few distinct values, 1 M rows handed on one by
// one by an in-memory source as a scan would (rows/s); also with a two-column
// key (the INT32 column and a second INT32 column of 4 values), and with as
// many groups as the cache of recent groups has slots.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "pipeline/aggregate_iterator.h"
#include "schema/derived_schema.h"
#include "storage/tuple_marshal.h"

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

constexpr std::size_t ROWS = 1'000'000;

// The two columns, engine-encoded and packed, as a column reader would hold them.
struct table_data {
    std::vector<std::byte> groups;  // INT32, 4 bytes a row
    std::vector<std::byte> values;  // INT64, 8 bytes a row
    std::vector<std::byte> second;  // INT32 from 0 to 3, 4 bytes a row
};

table_data make_data(int distinct_groups) {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<std::int32_t> group(0, distinct_groups - 1);
    std::uniform_int_distribution<std::int64_t> value(-1'000'000, 1'000'000);
    std::uniform_int_distribution<std::int32_t> second(0, 3);
    table_data data{std::vector<std::byte>(ROWS * 4), std::vector<std::byte>(ROWS * 8), std::vector<std::byte>(ROWS * 4)};
    for (std::size_t i = 0; i < ROWS; ++i) {
        velmora::storage::marshal(data.groups.data() + i * 4, group(rng));
        velmora::storage::marshal(data.values.data() + i * 8, value(rng));
        velmora::storage::marshal(data.second.data() + i * 4, second(rng));
    }
    return data;
}

// Hands on the rows (group, value, second) one per call through one reused row.
class column_source final : public velmora::abstract_iterator {
public:
    explicit column_source(const table_data& data) : data(data), row(3) {}

    bool get_next(std::function<void(const tuple_view&)> consumer) override {
        if (next == ROWS) {
            return false;
        }
        row[0] = bytes_view(data.groups.data() + next * 4, 4);
        row[1] = bytes_view(data.values.data() + next * 8, 8);
        row[2] = bytes_view(data.second.data() + next * 4, 4);
        ++next;
        consumer(row);
        return true;
    }

private:
    const table_data& data;
    tuple_view row;
    std::size_t next = 0;
};

void grouped_count_and_sum(benchmark::State& state) {
    const table_data data = make_data(static_cast<int>(state.range(0)));
    const descriptor table({column_descriptor("g", corvane_type::INT32, true), column_descriptor("v", corvane_type::INT64, true),
                            column_descriptor("s", corvane_type::INT32, true)},
                           {0, NO_COLUMN, NO_COLUMN});
    velmora::utils::bitset group_set(3);
    group_set.set(0);
    if (state.range(1) == 2) {
        group_set.set(2);
    }
    const descriptor group_schema = velmora::schema::make_group_set_schema(table, group_set);
    std::size_t groups = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<aggregate_function>> functions;
        functions.push_back(make_aggregate_function(corvane_aggregate_function::AGG_COUNT, -1, corvane_type::NIL));
        functions.push_back(make_aggregate_function(corvane_aggregate_function::AGG_SUM, 1, corvane_type::INT64));
        aggregate_iterator it(std::make_unique<column_source>(data), group_set, group_schema, std::move(functions));
        groups = 0;
        while (it.get_next([&groups](const tuple_view& r) { benchmark::DoNotOptimize(r.data()); ++groups; })) {
        }
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROWS));
}

// Arguments: distinct values of the first key column, key columns.
BENCHMARK(grouped_count_and_sum)->Args({16, 1})->Args({1024, 1})->Args({4, 2})->Args({256, 2})->Unit(benchmark::kMillisecond);

}  // namespace

