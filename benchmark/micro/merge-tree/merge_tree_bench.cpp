// The merge tree end to end, on a 10-column table (INT64 key, six INT64 and
// DOUBLE columns, three short strings): upserts from one writer with the
// flushes (and merges) they cause, the closing flush included; point reads of
// random keys against the number of flushed mem-tables, with the level count
// reported beside them. Mem-tables of 4 MiB in a 64 MiB region.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/config.h"
#include "corvane/tuple/binary_tuple_builder.h"
#include "merge-tree/merge_tree.h"
#include "schema/descriptor.h"

namespace {

namespace fs = std::filesystem;
using velmora::merge_tree::merge_tree;
using velmora::schema::column_descriptor;
using type = corvane::corvane_type;
using bytes = std::vector<std::byte>;

const bool configured = [] {
    velmora::config& c = velmora::config::get_config();
    c.set_memtable_max_size(4 << 20);
    c.set_data_region_size(64 << 20);
    return true;
}();

// prefix and number, kept out of operator+, which g++ 12 at -O3 misreads.
std::string numbered(const char* prefix, int64_t n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

velmora::schema::descriptor bench_schema() {
    std::vector<column_descriptor> columns{column_descriptor("id", type::INT64, false)};
    for (int i = 0; i < 6; ++i) {
        columns.emplace_back(numbered("n", i), i % 2 == 0 ? type::INT64 : type::DOUBLE, i == 5);
    }
    for (int i = 0; i < 3; ++i) {
        columns.emplace_back(numbered("s", i), type::STRING, true);
    }
    std::vector<uint32_t> key(columns.size(), velmora::NO_COLUMN);
    key[0] = 0;
    return velmora::schema::descriptor(std::move(columns), std::move(key));
}

corvane::bytes_view view(const bytes& b) { return {b.data(), b.size()}; }

bytes row(int64_t id) {
    const std::string text = numbered("value ", id % 1000);
    const corvane::bytes_view s(reinterpret_cast<const std::byte*>(text.data()), text.size());
    corvane::binary_tuple_builder builder(10);
    builder.start();
    builder.claim_int64(id);
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0) {
            builder.claim_int64(id * (i + 1));
        } else {
            builder.claim_double(static_cast<double>(id) / (i + 1));
        }
    }
    for (int i = 0; i < 3; ++i) {
        builder.claim_varlen(s);
    }
    builder.layout();
    builder.append_int64(id);
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0) {
            builder.append_int64(id * (i + 1));
        } else {
            builder.append_double(static_cast<double>(id) / (i + 1));
        }
    }
    for (int i = 0; i < 3; ++i) {
        builder.append_varlen(s);
    }
    return builder.build();
}

bytes key(int64_t id) {
    corvane::binary_tuple_builder builder(1);
    builder.start();
    builder.claim_int64(id);
    builder.layout();
    builder.append_int64(id);
    return builder.build();
}

fs::path bench_dir(const char* name) {
    std::string leaf("morvel-bench-");
    leaf += name;
    leaf += numbered("-", ::getpid());
    return fs::temp_directory_path() / leaf;
}

// Rows in random key order, so that merges meet overlapping segments.
std::vector<bytes> shuffled_rows(int64_t n) {
    std::vector<int64_t> ids(n);
    for (int64_t i = 0; i < n; ++i) {
        ids[i] = i;
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    std::vector<bytes> rows;
    rows.reserve(n);
    for (int64_t id : ids) {
        rows.push_back(row(id));
    }
    return rows;
}

void BM_upsert(benchmark::State& state) {
    const auto rows = shuffled_rows(state.range(0));
    const fs::path dir = bench_dir("upsert");
    int64_t bytes_written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
        {
            merge_tree tree(bench_schema(), dir);
            velmora::tx_timestamp ts = 0;
            for (const bytes& r : rows) {
                tree.upsert(++ts, velmora::rowid_t(), view(r));
                bytes_written += static_cast<int64_t>(r.size());
            }
            tree.flush_memtable();
        }
    }
    fs::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(bytes_written);
}
BENCHMARK(BM_upsert)->Arg(500'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_point_read(benchmark::State& state) {
    constexpr int64_t ROWS_PER_FLUSH = 20'000;
    const int64_t flushes = state.range(0);
    const fs::path dir = bench_dir("read");
    fs::remove_all(dir);
    auto tree = std::make_unique<merge_tree>(bench_schema(), dir);
    velmora::tx_timestamp ts = 0;
    std::mt19937 random(3);
    const int64_t keys = ROWS_PER_FLUSH * flushes;
    for (int64_t f = 0; f < flushes; ++f) {
        for (int64_t i = 0; i < ROWS_PER_FLUSH; ++i) {
            const bytes r = row(static_cast<int64_t>(random() % keys));
            tree->upsert(++ts, velmora::rowid_t(), view(r));
        }
        tree->flush_memtable();
    }
    std::vector<bytes> lookups;
    for (int i = 0; i < 4096; ++i) {
        lookups.push_back(key(static_cast<int64_t>(random() % keys)));
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree->read(ts, view(lookups[next++ % lookups.size()])));
    }
    state.counters["levels"] = static_cast<double>(tree->get_state()->levels.size());
    size_t segments = 0;
    for (const auto& level : tree->get_state()->levels) {
        segments += level.size();
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.SetItemsProcessed(state.iterations());
    tree.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_point_read)->Arg(1)->Arg(4)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);

}  // namespace
