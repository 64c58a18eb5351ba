// Throughput of the two checksums on 64 KiB inputs, the size of large column
// blocks: CRC-32C in both forms and the 128-bit content hash.
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "utils/crc_constexpr.h"
#include "utils/crc_simd.h"
#include "utils/hash.h"

namespace {

std::vector<std::byte> make_input(size_t n) {
    std::vector<std::byte> data(n);
    for (size_t i = 0; i < n; ++i) {
        // Multiplies, shifts and then keeps the low byte, which scatters the values without a
        // random generator: index 0 gives 0, index 1 gives 324027 and so 187.
        data[i] = static_cast<std::byte>(i * 2654435761U >> 13);
    }
    return data;
}

// An item is one whole input, so the item rate is the number of checksums per second, whatever the
// size.
void set_counters(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void bm_crc32_simd(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    // The input is made before the loop, so filling it is not timed.
    const auto data = make_input(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::utils::crc32_simd(data.data(), n));
    }
    set_counters(state, n);
}

void bm_crc32_table(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const auto data = make_input(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::utils::crc32(0, data.data(), n));
    }
    set_counters(state, n);
}

void bm_calculate_hash(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const auto data = make_input(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::utils::calculate_hash(data.data(), n));
    }
    set_counters(state, n);
}

}  // namespace

// The small sizes show the fixed cost per call, the large one the steady throughput.
BENCHMARK(bm_crc32_simd)->Arg(64)->Arg(4096)->Arg(65536);
// Measured at one size, which the other two also use, so compare them there.
BENCHMARK(bm_crc32_table)->Arg(65536);
BENCHMARK(bm_calculate_hash)->Arg(64)->Arg(4096)->Arg(65536);
