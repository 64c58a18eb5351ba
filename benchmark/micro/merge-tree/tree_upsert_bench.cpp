// Upserts into a merge tree, one row at a time, of ten-column rows (an INT32
// key and nine INT64 values): the engine-side cost that the Java server's
// upsert and processBatch calls add the native boundary to.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "corvane/tuple/binary_tuple_builder.h"
#include "merge-tree/merge_tree.h"
#include "schema/column_descriptor.h"
#include "schema/descriptor.h"

namespace {

namespace fs = std::filesystem;

constexpr int VALUE_COLUMNS = 9;

velmora::schema::descriptor bench_schema() {
    std::vector<velmora::schema::column_descriptor> columns;
    std::vector<uint32_t> keys;
    columns.emplace_back("id", corvane::corvane_type::INT32, false);
    keys.push_back(0);
    for (int c = 0; c < VALUE_COLUMNS; c++) {
        columns.emplace_back(fmt::format("v{}", c), corvane::corvane_type::INT64, false);
        keys.push_back(velmora::NO_COLUMN);
    }
    return velmora::schema::descriptor(std::move(columns), std::move(keys));
}

std::vector<std::byte> row_of(int32_t id) {
    corvane::binary_tuple_builder builder(1 + VALUE_COLUMNS);
    builder.start();
    builder.claim_int32(id);
    for (int c = 0; c < VALUE_COLUMNS; c++) {
        builder.claim_int64(int64_t{id} * (c + 1) * 1000003);
    }
    builder.layout();
    builder.append_int32(id);
    for (int c = 0; c < VALUE_COLUMNS; c++) {
        builder.append_int64(int64_t{id} * (c + 1) * 1000003);
    }
    return builder.build();
}

void BM_tree_upsert(benchmark::State& state) {
    const auto rows = static_cast<int32_t>(state.range(0));
    std::vector<std::vector<std::byte>> tuples;
    tuples.reserve(static_cast<size_t>(rows));
    for (int32_t id = 0; id < rows; id++) {
        tuples.push_back(row_of(id));
    }
    const velmora::schema::descriptor schema = bench_schema();
    const fs::path dir = fs::temp_directory_path() / ("tree_upsert_bench." + std::to_string(::getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            velmora::merge_tree::merge_tree tree(schema, dir / "tree");
            state.ResumeTiming();
            for (int32_t id = 0; id < rows; id++) {
                tree.upsert(1, corvane::uuid(0, id), corvane::bytes_view(tuples[static_cast<size_t>(id)]));
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    fs::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

BENCHMARK(BM_tree_upsert)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
