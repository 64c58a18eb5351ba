// Segments of a 10-column mixed schema: writing one from a full 64 MiB
// mem-table (bytes are the mem-table's row bytes), opening one (schema,
// footers of every column file, the key index), and a point lookup in one of
// 1 M rows, as a whole (index search, loading the match columns, binary
// search, loading the rest and copying the row) and with the match columns
// already loaded.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "benchmark/micro/merge-tree/mixed_segment_rows.h"
#include "common/material_tuple.h"
#include "corvane/common/uuid.h"
#include "corvane/tuple/binary_tuple_builder.h"
#include "merge-tree/mem-table/data_region.h"
#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/parsed_tuple.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/segment.h"
#include "merge-tree/segment_creator.h"
#include "schema/descriptor.h"
#include "storage/tuple_schema.h"

namespace {

namespace fs = std::filesystem;
using velmora::material_tuple;
using velmora::merge_tree::column_picker;
using velmora::merge_tree::column_reader_pack;
using velmora::merge_tree::segment;
using velmora::merge_tree::segment_creator;

constexpr uint32_t NUM_ROWS = 1'000'000;

// A material tuple of the key alone, over its own bytes.
struct key_tuple {
    key_tuple(const velmora::material_tuple_schema& schema, int64_t id) : tuple(schema.num_elements()) {
        std::memcpy(bytes, &id, sizeof(id));
        tuple.set_element(0, bytes);
    }
    alignas(8) std::byte bytes[8];
    material_tuple tuple;
};

// Writes the 1 M row segment once per process, row by row.
class bench_segment {
public:
    static const bench_segment& get() {
        static const bench_segment instance;
        return instance;
    }

    const fs::path tree = fs::temp_directory_path() / ("segment_bench." + std::to_string(::getpid()));
    const fs::path directory = tree / "1";
    const velmora::schema::descriptor schema = mixed_segment_rows::schema();

    ~bench_segment() { fs::remove_all(tree); }

private:
    bench_segment() {
        fs::remove_all(tree);
        fs::create_directories(tree);
        const velmora::material_tuple_schema ms = schema.get_material_schema();
        segment_creator creator(directory, schema, ms);
        mixed_segment_rows::write(creator, ms, NUM_ROWS, 1000, 7);
        creator.close();
    }
};

// A binary tuple of row `row` of the schema, as an upsert brings it.
std::vector<std::byte> binary_row(uint32_t row, std::mt19937_64& gen) {
    const int64_t id = int64_t{row} * 2;
    const std::string d = "text-" + std::to_string(row % 977);
    const std::string f = std::to_string(gen() % 100000);
    const corvane::uuid uuid(static_cast<int64_t>(gen()), row);
    const corvane::corvane_timestamp ts{};
    corvane::binary_tuple_builder builder(10);
    builder.start();
    builder.claim_int64(id);
    builder.claim_int32(static_cast<int32_t>(row % 1000));
    row % 3 != 0 ? builder.claim_int64(static_cast<int64_t>(gen())) : builder.claim_null();
    builder.claim_double(row / 3.0);
    row % 5 != 0 ? builder.claim_varlen(corvane::bytes_view(reinterpret_cast<const std::byte*>(d.data()), d.size()))
                 : builder.claim_null();
    builder.claim_int16(static_cast<int16_t>(row % 100));
    builder.claim_varlen(corvane::bytes_view(reinterpret_cast<const std::byte*>(f.data()), f.size()));
    builder.claim_timestamp(ts);
    row % 2 == 0 ? builder.claim_bool(row % 4 == 0) : builder.claim_null();
    builder.claim_uuid(uuid);
    builder.layout();
    builder.append_int64(id);
    builder.append_int32(static_cast<int32_t>(row % 1000));
    row % 3 != 0 ? builder.append_int64(static_cast<int64_t>(gen())) : builder.append_null();
    builder.append_double(row / 3.0);
    row % 5 != 0 ? builder.append_varlen(corvane::bytes_view(reinterpret_cast<const std::byte*>(d.data()), d.size()))
                 : builder.append_null();
    builder.append_int16(static_cast<int16_t>(row % 100));
    builder.append_varlen(corvane::bytes_view(reinterpret_cast<const std::byte*>(f.data()), f.size()));
    builder.append_timestamp(ts);
    row % 2 == 0 ? builder.append_bool(row % 4 == 0) : builder.append_null();
    builder.append_uuid(uuid);
    return builder.build();
}

void BM_write_segment_from_memtable(benchmark::State& state) {
    const velmora::schema::descriptor schema = mixed_segment_rows::schema();
    const velmora::storage::tuple_schema row_schema(schema);
    const velmora::material_tuple_schema material_schema = schema.get_material_schema();
    constexpr size_t BUFFER_SIZE = 64 << 20;
    velmora::merge_tree::mem_table::data_region region(BUFFER_SIZE, BUFFER_SIZE);
    const auto table = std::make_shared<velmora::merge_tree::mem_table::persistable>(schema, region.get_buffer());
    std::mt19937_64 gen(3);
    for (uint32_t row = 0;; ++row) {
        const std::vector<std::byte> bytes = binary_row(row, gen);
        const velmora::merge_tree::parsed_tuple parsed(row_schema, material_schema, corvane::bytes_view(bytes), false);
        if (!table->fits(parsed.get_material_size())) {
            break;
        }
        table->insert(parsed, 1000, velmora::rowid_t(0, row));
    }
    const fs::path tree = fs::temp_directory_path() / ("segment_write_bench." + std::to_string(::getpid()));
    fs::remove_all(tree);
    fs::create_directories(tree);
    for (auto _ : state) {
        const segment seg(tree / "1", schema, table->get_memtable());
        benchmark::DoNotOptimize(seg.get_num_tuples());
        state.PauseTiming();
        fs::remove_all(tree / "1");
        state.ResumeTiming();
    }
    fs::remove_all(tree);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * table->get_memtable().get_total_size()));
    state.counters["rows"] = static_cast<double>(table->get_memtable().get_num_entries());
}
BENCHMARK(BM_write_segment_from_memtable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_open_segment(benchmark::State& state) {
    const bench_segment& s = bench_segment::get();
    for (auto _ : state) {
        const segment seg(s.directory);
        benchmark::DoNotOptimize(seg.get_num_tuples());
    }
}
BENCHMARK(BM_open_segment)->Unit(benchmark::kMicrosecond);

// A whole lookup: what segment::search costs a point read.
void BM_point_lookup(benchmark::State& state) {
    const bench_segment& s = bench_segment::get();
    const segment seg(s.directory);
    const column_picker picker(seg.get_schema());
    std::mt19937_64 gen(11);
    for (auto _ : state) {
        const key_tuple key(seg.get_material_schema(), static_cast<int64_t>(gen() % NUM_ROWS) * 2);
        auto found = seg.search(2000, key.tuple, picker);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_point_lookup)->Unit(benchmark::kMillisecond);

// The index search and the binary search alone, over match columns loaded once.
void BM_point_lookup_loaded(benchmark::State& state) {
    const bench_segment& s = bench_segment::get();
    const segment seg(s.directory);
    const column_picker picker(seg.get_schema());
    column_reader_pack pack;
    pack.prepare_readers(seg, picker, picker.num_match_columns());
    std::mt19937_64 gen(11);
    for (auto _ : state) {
        const key_tuple key(seg.get_material_schema(), static_cast<int64_t>(gen() % NUM_ROWS) * 2);
        auto found = seg.position(2000, key.tuple, pack);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_point_lookup_loaded)->Unit(benchmark::kNanosecond);

}  // namespace
