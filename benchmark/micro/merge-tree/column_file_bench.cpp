// Loading a column (hash check and decode of every block) and the sizes that
// LZ4 and the integer codecs give for typical INT64 data.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/config.h"
#include "merge-tree/block_compression.h"
#include "merge-tree/column_file.h"
#include "merge-tree/column_file_creator.h"
#include "merge-tree/column_file_reader.h"

namespace {

using velmora::compression_method;
using velmora::merge_tree::column_creator;
using velmora::merge_tree::column_file;
using velmora::merge_tree::column_reader;
using velmora::schema::column_descriptor;

// 1,048,576 values, which is 8 MiB of raw INT64 data.
constexpr size_t NUM_VALUES = 1 << 20;

// The enumerators double as benchmark arguments 0, 1 and 2. The registrations below list them or
// run from the first to the last, so a new kind needs a place in that range and a case in both
// switches, where random_values is the default.
enum data_kind { sorted_timestamps, small_range, random_values };

const char* kind_name(int kind) {
    switch (kind) {
        case sorted_timestamps:
            return "sorted_timestamps";
        case small_range:
            return "small_range";
        default:
            return "random";
    }
}

std::vector<int64_t> make_values(int kind) {
    // The fixed seed gives every compression setting the same data, so their times and sizes can
    // be compared.
    std::mt19937_64 gen(42);
    std::vector<int64_t> values(NUM_VALUES);
    int64_t ts = 1'700'000'000'000'000;  // microseconds
    for (auto& v : values) {
        switch (kind) {
            case sorted_timestamps:
                // Steps of 0 to 1999 keep the sequence from decreasing but allow equal neighbours.
                // With a mean step of about 1 ms, the whole column covers roughly 17 minutes.
                ts += static_cast<int64_t>(gen() % 2000);
                v = ts;
                break;
            case small_range:
                v = static_cast<int64_t>(gen() % 1000);
                break;
            default:
                v = static_cast<int64_t>(gen());
        }
    }
    return values;
}

// The process id keeps concurrent runs apart. Within one process each call gives the same
// directory, which BM_load_int64_column deletes when it ends.
std::filesystem::path bench_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("column_file_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Returns the descriptor it wrote with, so that the caller opens the file with the same name, type
// and compression setting.
column_descriptor write_column(const std::filesystem::path& dir, const std::vector<int64_t>& values,
                               compression_method setting, const std::string& name) {
    column_descriptor d(name, corvane::corvane_type::INT64, false);
    d.compression = setting;
    column_creator creator(dir, d);
    for (const int64_t& v : values) {
        // The view covers the eight bytes of the vector's element in the machine's own byte order.
        creator.add_value(corvane::bytes_view(reinterpret_cast<const std::byte*>(&v), sizeof(v)));
    }
    // Closed before returning, because the caller goes on to measure and read the file.
    creator.close();
    return d;
}

void BM_load_int64_column(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const auto setting = static_cast<compression_method>(state.range(1));
    const auto dir = bench_dir();
    const auto values = make_values(kind);
    const column_descriptor d = write_column(dir, values, setting, "load");
    const column_file file(dir, d);
    const auto file_size = std::filesystem::file_size(file.file_name());
    for (auto _ : state) {
        // A new reader per round, so no round starts with data that an earlier one has loaded. Its
        // construction and destruction are therefore timed too.
        column_reader reader(file);
        reader.load_data();
        benchmark::DoNotOptimize(reader.data());
    }
    // Counts raw bytes, 8,388,608 per round, and not the file size, so the speeds of different
    // compression settings share one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * NUM_VALUES * sizeof(int64_t)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * NUM_VALUES));
    state.counters["file_bytes"] = static_cast<double>(file_size);
    state.SetLabel(kind_name(kind));
    std::filesystem::remove_all(dir);
}

// Raw size over compressed size, block by block at the default hint, per form.
void BM_compression_ratio(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const auto values = make_values(kind);
    // Used as a number of values, not bytes. It must be above zero for the block loop to advance.
    const size_t block_values = velmora::config::get_config().get_merge_tree_column_block_size_hint();
    const auto* bytes = reinterpret_cast<const std::byte*>(values.data());
    uint64_t lz4_bytes = 0;
    uint64_t oroch_bytes = 0;
    for (auto _ : state) {
        // Reset in each round so that the totals left after the loop describe one pass over the
        // data and not the sum of all rounds.
        lz4_bytes = 0;
        oroch_bytes = 0;
        for (size_t start = 0; start < values.size(); start += block_values) {
            // The last block may be shorter: with a hint of 300,000 values, the fourth block
            // starts at 900,000 and holds the remaining 148,576.
            const size_t n = std::min(block_values, values.size() - start) * sizeof(int64_t);
            const corvane::bytes_view block(bytes + start * sizeof(int64_t), n);
            lz4_bytes += velmora::merge_tree::compress_data(block, corvane::corvane_type::INT64,
                                                            compression_method::lz4)
                             .compressed_size;
            oroch_bytes += velmora::merge_tree::compress_data(block, corvane::corvane_type::INT64,
                                                              compression_method::oroch)
                               .compressed_size;
        }
    }
    const double raw = static_cast<double>(values.size() * sizeof(int64_t));
    state.counters["lz4_ratio"] = raw / static_cast<double>(lz4_bytes);
    state.counters["oroch_ratio"] = raw / static_cast<double>(oroch_bytes);
    // The factor of two is there because each round compresses the same values twice, once per
    // method.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * values.size() * sizeof(int64_t)));
    state.SetLabel(kind_name(kind));
}

// Benchmark arguments are 64-bit integers, so the methods are passed as numbers and cast back in
// BM_load_int64_column.
constexpr int64_t NONE = static_cast<int64_t>(compression_method::none);
constexpr int64_t DYNAMIC = static_cast<int64_t>(compression_method::dynamic);
constexpr int64_t LZ4 = static_cast<int64_t>(compression_method::lz4);
constexpr int64_t OROCH = static_cast<int64_t>(compression_method::oroch);

// Three kinds of data times four settings give twelve runs. The first list arrives as range(0),
// the second as range(1).
BENCHMARK(BM_load_int64_column)
    ->ArgsProduct({{sorted_timestamps, small_range, random_values}, {NONE, DYNAMIC, LZ4, OROCH}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compression_ratio)->DenseRange(sorted_timestamps, random_values)->Unit(benchmark::kMillisecond);

}  // namespace
