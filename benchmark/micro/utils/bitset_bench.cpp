// Word loops of the bit set: counting, combining and walking the set bits.
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "utils/bitset.h"

namespace {

using velmora::utils::bitset;

// Writes random words directly, so about half of the bits are set. The seed makes the set
// repeatable.
bitset random_set(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    bitset b(n);
    for (size_t w = 0; w < bitset::bits2words(n); ++w) {
        b.data()[w] = rng();
    }
    // Filling whole words can also set bits past n in the last one, so the size is set again
    // afterwards.
    b.resize(n);
    return b;
}

void bm_count(benchmark::State& state) {
    bitset b = random_set(state.range(0), 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * b.size_in_bytes());
}

void bm_or(benchmark::State& state) {
    bitset a = random_set(state.range(0), 1);
    bitset b = random_set(state.range(0), 2);
    for (auto _ : state) {
        // After the first round `a` already holds the bits of `b`, so later rounds leave its value
        // unchanged.
        a |= b;
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * b.size_in_bytes());
}

void bm_find_next(benchmark::State& state) {
    bitset b = random_set(state.range(0), 3);
    for (auto _ : state) {
        size_t found = 0;
        // Each search continues from the bit found last, until NPOS.
        for (size_t i = b.find_first(); i != bitset::NPOS; i = b.find_next(i)) {
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    // Counts the bits covered, not the set bits found.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// 1,024 bits take 128 bytes and 1,048,576 bits take 128 KiB.
BENCHMARK(bm_count)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(bm_or)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(bm_find_next)->Arg(1 << 10)->Arg(1 << 20);
