// The merged scan over one INT64 key column: one level of 16 segments of
// 256 Ki rows read straight through (the fast-forward path), and four levels
// whose keys interleave, so that every row is a comparison with the queue and
// most are a swap of the current source. Each iteration builds the iterator
// (waiting for the first segments to load) and reads every row.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/material_tuple.h"
#include "merge-tree/merge_tree_iterator.h"
#include "merge-tree/segment.h"
#include "merge-tree/segment_creator.h"
#include "merge-tree/snapshot.h"
#include "merge-tree/tree_state.h"
#include "schema/descriptor.h"
#include "utils/bitset.h"

namespace {

namespace fs = std::filesystem;
using velmora::merge_tree::tree_level;
using velmora::merge_tree::levels_type;
using velmora::merge_tree::merge_tree_iterator;
using velmora::merge_tree::segment;
using velmora::merge_tree::segment_creator;

constexpr int64_t SEGMENT_ROWS = 256 * 1024;
constexpr int SEGMENTS_PER_LEVEL = 16;
constexpr int SPREAD_LEVELS = 4;
constexpr int SPREAD_SEGMENTS_PER_LEVEL = 4;

velmora::schema::descriptor bench_schema() {
    return velmora::schema::descriptor({velmora::schema::column_descriptor("id", corvane::corvane_type::INT64, false)},
                                       {0});
}

// The segments, written once per process.
class bench_tree {
public:
    static const bench_tree& get() {
        static const bench_tree instance;
        return instance;
    }

    const fs::path directory = fs::temp_directory_path() / ("merged_scan_bench." + std::to_string(::getpid()));
    const velmora::schema::descriptor schema = bench_schema();
    tree_level single;   // keys 0, 1, 2, ... in one level
    levels_type spread;  // level j holds the keys k * SPREAD_LEVELS + j

    ~bench_tree() {
        single.clear();
        spread.clear();
        fs::remove_all(directory);
    }

private:
    bench_tree() {
        fs::create_directories(directory);
        for (int s = 0; s < SEGMENTS_PER_LEVEL; ++s) {
            single.push_back(write(s * SEGMENT_ROWS, 1));
        }
        for (int level = 0; level < SPREAD_LEVELS; ++level) {
            tree_level segments;
            for (int s = 0; s < SPREAD_SEGMENTS_PER_LEVEL; ++s) {
                segments.push_back(write(s * SEGMENT_ROWS * SPREAD_LEVELS + level, SPREAD_LEVELS));
            }
            spread.push_back(std::move(segments));
        }
    }

    std::shared_ptr<segment> write(int64_t first_key, int64_t step) {
        const fs::path path = directory / std::to_string(++segments);
        const velmora::material_tuple_schema material = schema.get_material_schema();
        {
            segment_creator creator(path, schema, material);
            alignas(8) std::byte bytes[8];
            velmora::material_tuple tuple(1);
            tuple.set_element(0, bytes);
            for (int64_t row = 0; row < SEGMENT_ROWS; ++row) {
                const int64_t key = first_key + row * step;
                std::memcpy(bytes, &key, sizeof(key));
                creator.add_row(10, tuple, false);
            }
            creator.close();
        }
        return std::make_shared<segment>(path);
    }

    int segments = 0;
};

void scan(benchmark::State& state, const levels_type& levels, int64_t rows) {
    const bench_tree& tree = bench_tree::get();
    const velmora::utils::bitset columns(1, true);
    for (auto _ : state) {
        merge_tree_iterator it(tree.schema,
                               velmora::merge_tree::snapshot({}, std::make_shared<velmora::merge_tree::tree_state>(
                                                                     levels_type(levels), velmora::persisted_row_tag())),
                               20, columns);
        int64_t sum = 0;
        int64_t seen = 0;
        while (it.get_next([&](const velmora::tuple_view& row) {
            int64_t v;
            std::memcpy(&v, row[0]->data(), sizeof(v));
            sum += v;
            ++seen;
        })) {
        }
        if (seen != rows) {
            state.SkipWithError("wrong row count");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_merged_scan_one_level(benchmark::State& state) {
    scan(state, levels_type{bench_tree::get().single}, SEGMENT_ROWS * SEGMENTS_PER_LEVEL);
}
BENCHMARK(BM_merged_scan_one_level)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_merged_scan_four_sources(benchmark::State& state) {
    scan(state, bench_tree::get().spread, SEGMENT_ROWS * SPREAD_SEGMENTS_PER_LEVEL * SPREAD_LEVELS);
}
BENCHMARK(BM_merged_scan_four_sources)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
