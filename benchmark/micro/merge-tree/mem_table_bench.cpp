// Mem-table inserts (binary tuple parse included) of 10-column rows keyed by a
// sequential or random INT64 or a 16-byte STRING, with the heap bytes each row
// costs besides its own bytes in the buffer, and point lookups at 100 000 rows.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/tuple/binary_tuple_builder.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/mem-table/data_region.h"
#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/parsed_tuple.h"
#include "schema/descriptor.h"
#include "storage/tuple_schema.h"

namespace {

using velmora::corvane_type;
using velmora::merge_tree::column_picker;
using velmora::merge_tree::parsed_tuple;
using velmora::merge_tree::mem_table::data_region;
using velmora::merge_tree::mem_table::persistable;

constexpr std::size_t LOOKUP_ROWS = 100000;
constexpr std::size_t BUFFER_SIZE = std::size_t{512} << 20;

enum key_kind { sequential_int64, random_int64, string16 };

const char* kind_name(int kind) {
    switch (kind) {
        case sequential_int64:
            return "sequential_int64";
        case random_int64:
            return "random_int64";
        default:
            return "string16";
    }
}

// c0 is the key; then four INT64, three INT32 and two STRING columns.
struct table {
    explicit table(int kind) : schema(make_schema(kind)), row_schema(schema), material_row(schema.get_material_schema()),
                               material_key(schema.get_material_key_schema()), key_schema(velmora::storage::key_only, schema) {}

    static velmora::schema::descriptor make_schema(int kind) {
        std::vector<velmora::schema::column_descriptor> columns;
        const corvane_type types[] = {kind == string16 ? corvane_type::STRING : corvane_type::INT64,
                                      corvane_type::INT64, corvane_type::INT64, corvane_type::INT64,
                                      corvane_type::INT64, corvane_type::INT32, corvane_type::INT32,
                                      corvane_type::INT32, corvane_type::STRING, corvane_type::STRING};
        std::vector<std::uint32_t> keys(10, velmora::NO_COLUMN);
        keys[0] = 0;
        for (int i = 0; i < 10; ++i) {
            std::string name = std::to_string(i);
            name.insert(name.begin(), 'c');
            columns.emplace_back(std::move(name), types[i], true);
        }
        return velmora::schema::descriptor(std::move(columns), keys);
    }

    velmora::schema::descriptor schema;
    velmora::storage::tuple_schema row_schema;
    velmora::material_tuple_schema material_row;
    velmora::material_tuple_schema material_key;
    velmora::storage::tuple_schema key_schema;
};

std::string key_text(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) {
        s[static_cast<std::size_t>(i)] = digits[v & 15];
    }
    return s;
}

corvane::bytes_view view(const std::string& s) { return {reinterpret_cast<const std::byte*>(s.data()), s.size()}; }

std::uint64_t key_value(int kind, std::size_t i, std::mt19937_64& gen) {
    return kind == sequential_int64 ? i : gen();
}

std::vector<std::byte> make_row(int kind, std::uint64_t key, std::mt19937_64& gen) {
    const auto k = static_cast<std::int64_t>(key);
    const std::string ks = key_text(key);
    const std::string s1 = "name-" + std::to_string(gen() % 100000);
    const std::string s2 = "city";
    const std::int64_t longs[] = {static_cast<std::int64_t>(gen() % 1000000), 1700000000000000 + k,
                                  static_cast<std::int64_t>(gen()), 42};
    const std::int32_t ints[] = {static_cast<std::int32_t>(gen() % 100), 7, static_cast<std::int32_t>(gen())};
    corvane::binary_tuple_builder b(10);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
            b.start();
            kind == string16 ? b.claim_varlen(view(ks)) : b.claim_int64(k);
            for (auto v : longs) {
                b.claim_int64(v);
            }
            for (auto v : ints) {
                b.claim_int32(v);
            }
            b.claim_varlen(view(s1));
            b.claim_varlen(view(s2));
            b.layout();
        } else {
            kind == string16 ? b.append_varlen(view(ks)) : b.append_int64(k);
            for (auto v : longs) {
                b.append_int64(v);
            }
            for (auto v : ints) {
                b.append_int32(v);
            }
            b.append_varlen(view(s1));
            b.append_varlen(view(s2));
        }
    }
    return b.build();
}

std::vector<std::vector<std::byte>> make_rows(int kind, std::size_t n, std::vector<std::uint64_t>* keys = nullptr) {
    std::mt19937_64 gen(42);
    std::vector<std::vector<std::byte>> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = key_value(kind, i, gen);
        if (keys != nullptr) {
            keys->push_back(key);
        }
        rows.push_back(make_row(kind, key, gen));
    }
    return rows;
}

data_region& region() {
    static data_region r(BUFFER_SIZE, BUFFER_SIZE);
    return r;
}

void BM_insert(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const table t(kind);
    const auto rows = make_rows(kind, static_cast<std::size_t>(state.range(1)));
    double heap_per_row = 0;
    double row_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_shared<persistable>(t.schema, region().get_buffer());
        const std::size_t heap_before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const parsed_tuple row(t.row_schema, t.material_row, corvane::bytes_view(rows[i]), false);
            p->insert(row, static_cast<velmora::tx_timestamp>(i), velmora::rowid_t());
        }
        state.PauseTiming();
        // The nodes and element arrays: the index's cost besides the row bytes in the buffer.
        heap_per_row = static_cast<double>(mallinfo2().uordblks - heap_before) / static_cast<double>(rows.size());
        row_bytes = static_cast<double>(p->get_memtable().get_total_size()) / static_cast<double>(rows.size());
        p.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows.size()));
    state.SetLabel(kind_name(kind));
    state.counters["heap_bytes_per_row"] = heap_per_row;
    state.counters["buffer_bytes_per_row"] = row_bytes;
}
// About a default 64 MiB mem-table's worth of rows, and a tenth of it.
BENCHMARK(BM_insert)
    ->ArgsProduct({{sequential_int64, random_int64, string16}, {100000, 1 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The parse and sizing alone, the part of an insert before the tree lock.
void BM_parse(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const table t(kind);
    const auto rows = make_rows(kind, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const parsed_tuple row(t.row_schema, t.material_row, corvane::bytes_view(rows[i++ & 4095]), false);
        benchmark::DoNotOptimize(row.get_material_size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetLabel(kind_name(kind));
}
BENCHMARK(BM_parse)->Arg(random_int64)->Arg(string16);

void BM_lookup(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const table t(kind);
    std::vector<std::uint64_t> keys;
    const auto rows = make_rows(kind, LOOKUP_ROWS, &keys);
    auto p = std::make_shared<persistable>(t.schema, region().get_buffer());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const parsed_tuple row(t.row_schema, t.material_row, corvane::bytes_view(rows[i]), false);
        p->insert(row, static_cast<velmora::tx_timestamp>(i), velmora::rowid_t());
    }
    // Material keys of existing rows, in random order.
    std::mt19937_64 gen(7);
    std::vector<std::vector<std::byte>> key_tuples;
    for (std::size_t i = 0; i < 4096; ++i) {
        const std::uint64_t key = keys[gen() % keys.size()];
        corvane::binary_tuple_builder b(1);
        const std::string ks = key_text(key);
        b.start();
        kind == string16 ? b.claim_varlen(view(ks)) : b.claim_int64(static_cast<std::int64_t>(key));
        b.layout();
        kind == string16 ? b.append_varlen(view(ks)) : b.append_int64(static_cast<std::int64_t>(key));
        key_tuples.push_back(b.build());
    }
    std::vector<std::vector<std::byte>> memory;
    std::vector<velmora::material_tuple> lookups;
    for (const auto& k : key_tuples) {
        const parsed_tuple pk(t.key_schema, t.material_key, corvane::bytes_view(k), true);
        memory.emplace_back(pk.get_material_size());
        lookups.push_back(pk.make_material_tuple(memory.back().data()));
    }
    const column_picker all(t.schema);
    std::size_t i = 0;
    for (auto _ : state) {
        auto result = p->search(static_cast<velmora::tx_timestamp>(LOOKUP_ROWS), lookups[i++ & 4095], all);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetLabel(kind_name(kind));
}
BENCHMARK(BM_lookup)->Arg(random_int64)->Arg(string16);

}  // namespace
