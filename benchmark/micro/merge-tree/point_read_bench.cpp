// Point reads through the levels of a tree state, as merge_tree::read makes
// them below its mem-tables: one column, chosen at random, of a random key
// whose visible version is in the deepest of 1, 4 or 16 levels of one segment
// each, so that every read searches every segment. Cached: the block cache at
// its default size holds every block after a first pass; cold: the cache is
// off, so every read reads and decodes the blocks it needs. Segments of 64 Ki
// rows of a 10-column mixed schema.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "benchmark/micro/merge-tree/mixed_segment_rows.h"
#include "common/config.h"
#include "common/material_tuple.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/segment.h"
#include "merge-tree/segment_creator.h"
#include "merge-tree/tree_state.h"
#include "schema/descriptor.h"

namespace {

namespace fs = std::filesystem;
using velmora::material_tuple;
using velmora::merge_tree::column_picker;
using velmora::merge_tree::segment;
using velmora::merge_tree::segment_creator;
using velmora::merge_tree::tree_state;

constexpr uint32_t ROWS = 65536;
constexpr int MAX_SEGMENTS = 16;

// Segment `n` holds keys 0, 2, 4, ... at timestamp MAX_SEGMENTS - n.
void write_segment(const fs::path& directory, const velmora::schema::descriptor& schema, int n) {
    const velmora::material_tuple_schema ms = schema.get_material_schema();
    segment_creator creator(directory, schema, ms);
    mixed_segment_rows::write(creator, ms, ROWS, MAX_SEGMENTS - n, n);
    creator.close();
}

// The segments, written once per process.
class bench_segments {
public:
    static const bench_segments& get() {
        static const bench_segments instance;
        return instance;
    }
    ~bench_segments() {
        segments.clear();
        fs::remove_all(tree);
    }

    const fs::path tree = fs::temp_directory_path() / ("point_read_bench." + std::to_string(::getpid()));
    const velmora::schema::descriptor schema = mixed_segment_rows::schema();
    std::vector<std::shared_ptr<segment>> segments;

private:
    bench_segments() {
        fs::remove_all(tree);
        fs::create_directories(tree);
        for (int n = 0; n < MAX_SEGMENTS; ++n) {
            const fs::path directory = tree / std::to_string(n + 1);
            write_segment(directory, schema, n);
            segments.push_back(std::make_shared<segment>(directory));
        }
    }
};

void BM_point_read(benchmark::State& state) {
    const bench_segments& s = bench_segments::get();
    const auto levels = static_cast<int>(state.range(0));
    const bool cached = state.range(1) != 0;
    velmora::config& config = velmora::config::get_config();
    const size_t default_size = config.get_merge_tree_block_cache_size();
    config.set_merge_tree_block_cache_size(cached ? default_size : 0);

    tree_state tree;
    for (int n = 0; n < levels; ++n) {
        tree.levels.push_back({s.segments[n]});
    }
    const velmora::tx_timestamp ts = MAX_SEGMENTS - (levels - 1);
    std::vector<column_picker> pickers;
    for (uint32_t c = 0; c < s.schema.num_columns(); ++c) {
        pickers.emplace_back(s.schema, c);
    }
    const velmora::material_tuple_schema& ms = s.segments[0]->get_material_schema();
    alignas(8) std::byte key_bytes[8];
    material_tuple key(ms.num_elements());
    key.set_element(0, key_bytes);
    std::minstd_rand gen(5);
    size_t found = 0;
    const auto read = [&] {
        const int64_t id = static_cast<int64_t>(gen() % ROWS) * 2;
        std::memcpy(key_bytes, &id, sizeof(id));
        found += tree.if_exists(ts, key, pickers[gen() % pickers.size()],
                                [](const velmora::tuple_view& row) { benchmark::DoNotOptimize(row.data()); });
    };
    if (cached) {
        for (uint32_t i = 0; i < 4 * ROWS; ++i) {
            read();
        }
        found = 0;
    }
    for (auto _ : state) {
        read();
    }
    config.set_merge_tree_block_cache_size(default_size);
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_point_read)
    ->ArgNames({"segments", "cached"})
    ->ArgsProduct({{1, 4, 16}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
