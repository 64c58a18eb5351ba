// One merge of a segment into two overlapping ones below it, as a level
// compaction runs it: reading the three, choosing versions, writing and
// syncing the outputs. Bytes are the rows' engine values (key, two numbers,
// a string, the timestamp); with versions dropped or without.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/material_tuple_builder.h"
#include "merge-tree/merge_helper.h"
#include "merge-tree/segment.h"
#include "merge-tree/segment_creator.h"
#include "merge-tree/seqno.h"
#include "schema/descriptor.h"

namespace {

using velmora::merge_tree::levels_type;
using velmora::merge_tree::merge_helper;
using velmora::merge_tree::segment;
using velmora::merge_tree::segment_creator;
using velmora::merge_tree::seqno_helper;
using velmora::merge_tree::tree_level;
using type = corvane::corvane_type;

constexpr int64_t ROWS = 100'000;         // per input segment
constexpr size_t TEXT_SIZE = 12;          // bytes of each string value
constexpr size_t ROW_BYTES = 8 + 8 + 8 + TEXT_SIZE + 8;

velmora::schema::descriptor bench_schema() {
    using velmora::schema::column_descriptor;
    return velmora::schema::descriptor({column_descriptor("id", type::INT64, false),
                                        column_descriptor("a", type::INT64, false),
                                        column_descriptor("b", type::DOUBLE, false),
                                        column_descriptor("s", type::STRING, false)},
                                       {0, velmora::NO_COLUMN, velmora::NO_COLUMN, velmora::NO_COLUMN});
}

// Rows of keys first, first + step, ...; `versions` timestamps per key, newest first.
void write_segment(const std::filesystem::path& path, const velmora::schema::descriptor& schema, int64_t first,
                   int64_t step, int64_t versions, velmora::tx_timestamp ts) {
    const velmora::material_tuple_schema material = schema.get_material_schema();
    segment_creator creator(path, schema, material);
    std::vector<std::byte> memory(256);
    std::string text(TEXT_SIZE, 'x');
    for (int64_t i = 0; i < ROWS; ++i) {
        const int64_t key = first + (i / versions) * step;
        const double b = static_cast<double>(i);
        std::memcpy(text.data(), &key, sizeof(key));
        velmora::material_tuple_builder builder(memory.data());
        builder.allocate(material);
        velmora::material_tuple_cursor& cursor = builder.get_cursor();
        const std::vector<corvane::bytes_view> values{
            corvane::bytes_view(reinterpret_cast<const std::byte*>(&key), 8),
            corvane::bytes_view(reinterpret_cast<const std::byte*>(&i), 8),
            corvane::bytes_view(reinterpret_cast<const std::byte*>(&b), 8),
            corvane::bytes_view(reinterpret_cast<const std::byte*>(text.data()), text.size())};
        for (velmora::column_t e = 0; e < material.num_elements(); ++e) {
            const auto& info = material.get_element_info(e);
            std::byte* p = cursor.start_element(info);
            builder.assign(e, p);
            if (info.size != 0) {
                std::memcpy(p, values[e].data(), info.size);
                cursor.finish_element(info);
            } else {
                cursor.store_varlen_size(static_cast<velmora::tuple_size_t>(values[e].size()));
                std::memcpy(cursor.varlen_data(), values[e].data(), values[e].size());
                cursor.finish_element(static_cast<velmora::tuple_size_t>(values[e].size()));
            }
        }
        creator.add_row(ts - i % versions, builder.steal_tuple(), false);
    }
    creator.close();
}

// range(0): versions per key (1: nothing to drop; 4: three of four go below the watermark).
void BM_merge_into_two_segments(benchmark::State& state) {
    const int64_t versions = state.range(0);
    const auto dir = std::filesystem::temp_directory_path() / ("merge_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const velmora::schema::descriptor schema = bench_schema();
    const velmora::material_tuple_schema material = schema.get_material_schema();
    seqno_helper namer(dir, 1);
    const int64_t keys = ROWS / versions;
    // The upper segment's keys fall between the lower ones', over both of them.
    write_segment(namer.make_new_path(), schema, 1, 4, versions, 1'000'000);
    write_segment(namer.make_new_path(), schema, 0, 2, versions, 500'000);
    write_segment(namer.make_new_path(), schema, 2 * keys, 2, versions, 500'000);
    const auto upper = std::make_shared<segment>(namer.make_path(1));
    const tree_level lower{std::make_shared<segment>(namer.make_path(2)),
                           std::make_shared<segment>(namer.make_path(3))};
    size_t outputs = 0;
    for (auto _ : state) {
        levels_type levels{{upper}, lower};
        merge_helper helper(levels, 0, 0);
        helper.merge(namer, 2'000'000, material);
        outputs = levels[1].size();
        for (const auto& seg : levels[1]) {
            seg->set_remove_when_disposed();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 * ROWS * static_cast<int64_t>(ROW_BYTES));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3 * ROWS);
    state.counters["outputs"] = static_cast<double>(outputs);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_merge_into_two_segments)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
