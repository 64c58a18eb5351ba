// The benchmarks' row generators (rows/s and bytes/s): the synthetic table's
// row of the table benchmark's default width, and the taxi-rides row. The
// benchmarks time only the engine, not these, but a slow generator stretches
// every run.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchmark/generator/table_generator.h"
#include "benchmark/generator/taxi_tuple_generator.h"

namespace {

void table_generator_row(benchmark::State& state) {
    velmora::table_generator generator(static_cast<uint64_t>(state.range(0)));
    uint64_t x = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::byte> row = generator(x++);
        bytes += static_cast<std::int64_t>(row.size());
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(table_generator_row)->Arg(50);

void taxi_row(benchmark::State& state) {
    velmora::benchmark::taxi_tuple_generator generator;
    uint32_t n = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Spread the ids as the write benchmark's random draws do.
        const std::vector<std::byte> row = generator.make_random_tuple(n);
        n += 2654435761U;
        bytes += static_cast<std::int64_t>(row.size());
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(taxi_row);

}  // namespace
