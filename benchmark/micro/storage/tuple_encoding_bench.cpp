// The storage tuple encoding on its hot paths: turning an upsert's binary tuple
// into a material tuple (rows/s), and comparing material keys, which every
// mem-table insert and merge step does many times (ns per comparison).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/compare.h"
#include "common/material_tuple_builder.h"
#include "schema/descriptor.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_marshal.h"
#include "storage/tuple_parser.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::material_tuple;
using velmora::material_tuple_schema;
using velmora::NO_COLUMN;
using velmora::tuple_view;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using velmora::storage::tuple_parser;
using velmora::storage::tuple_schema;

// The buffer size comes from ENCODED_SIZE, known at compile time for the type, so this serves
// fixed-size values; strings go through text().
template <typename T>
std::vector<std::byte> encoded(const T& value) {
    std::vector<std::byte> out(velmora::storage::ENCODED_SIZE<T>);
    velmora::storage::marshal(out.data(), value);
    return out;
}

// Copies the characters as they are, with no length and no terminator.
std::vector<std::byte> text(const std::string& s) {
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(s.data()),
                                  reinterpret_cast<const std::byte*>(s.data()) + s.size());
}

// Ten columns, keyed by (region, id) in that key order.
descriptor mixed_schema() {
    // The second list gives each column's position in the key, or NO_COLUMN. Here `id` has 1 and
    // `region` has 0, so the key order differs from the column order.
    return descriptor(
        {column_descriptor("id", corvane_type::INT64, false), column_descriptor("quantity", corvane_type::INT32, true),
         column_descriptor("flags", corvane_type::INT16, true), column_descriptor("price", corvane_type::DOUBLE, true),
         column_descriptor("active", corvane_type::BOOLEAN, true), column_descriptor("region", corvane_type::STRING, false),
         column_descriptor("name", corvane_type::STRING, true), column_descriptor("day", corvane_type::DATE, true),
         column_descriptor("created", corvane_type::TIMESTAMP, true), column_descriptor("ref", corvane_type::UUID, true)},
        {1, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, 0, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN});
}

void binary_tuple_to_material_tuple(benchmark::State& state) {
    const descriptor schema = mixed_schema();
    const tuple_schema ts(schema);
    const material_tuple_schema ms = schema.get_material_schema();
    // The values must follow the column order of mixed_schema(). This vector owns the bytes that
    // the views in `row` point to, so it has to outlive them.
    const std::vector<std::vector<std::byte>> engine = {
        encoded(std::int64_t{123456789012LL}),
        encoded(std::int32_t{4200}),
        encoded(std::int16_t{-3}),
        encoded(19.990000000000002),
        encoded(true),
        text("SKU-00042-XL"),
        text("a product name of thirty-two ch."),
        encoded(corvane::corvane_date(2024, 3, 15)),
        encoded(corvane::corvane_timestamp(1710498615, 123456789)),
        encoded(corvane::uuid(0x0123456789ABCDEFLL, -42)),
    };
    tuple_view row;
    for (const auto& v : engine) {
        row.emplace_back(bytes_view(v));
    }
    velmora::storage::tuple_builder builder(ts);
    // Built once before the loop, so the rounds measure parsing and conversion but not the making
    // of the input.
    const std::vector<std::byte> tuple = builder.build(row);
    // One buffer is reused for the result of each round, which keeps its allocation out of the
    // measured time.
    std::vector<std::byte> memory(256);
    for (auto _ : state) {
        tuple_parser parser(ts, bytes_view(tuple));
        const tuple_parser::binary_tuple_view values = parser.parse();
        const velmora::tuple_size_t size = parser.get_material_size(ms, values);
        // The size is checked before anything is written, because the material builder receives a
        // bare pointer and no length.
        if (size > memory.size()) {
            state.SkipWithError("material buffer too small");
            // SkipWithError does not leave the loop by itself, so the break is needed to keep the
            // tuple from being built.
            break;
        }
        velmora::material_tuple_builder material(memory.data());
        parser.make_material_tuple(material, ms, values);
        material_tuple result = material.steal_tuple();
        benchmark::DoNotOptimize(result.get_key().data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the bytes of the binary tuple that is read, not those of the material tuple produced.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tuple.size()));
}
BENCHMARK(binary_tuple_to_material_tuple);

// Keys of one column of `type`, parsed from binary tuples into one arena.
class key_set {
public:
    // Sends each value along the same path as a stored key: build a one-column binary tuple, parse
    // it, and write the material form into the arena right behind the previous one.
    key_set(corvane_type type, const std::vector<std::vector<std::byte>>& values)
        : schema({column_descriptor("k", type, false)}, {0}), ts(velmora::storage::key_only, schema),
          ms(schema.get_material_key_schema()) {
        velmora::storage::tuple_builder builder(ts);
        // Allows 64 bytes per key on average, a limit that nothing below checks, so longer test
        // values need a larger factor. The arena is sized once up front because growing it later
        // would move bytes already written.
        arena.resize(values.size() * 64);
        std::byte* next = arena.data();
        for (const auto& v : values) {
            const std::vector<std::byte> tuple = builder.build(tuple_view{bytes_view(v)});
            tuple_parser parser(ts, bytes_view(tuple));
            const auto parsed = parser.parse();
            velmora::material_tuple_builder material(next);
            parser.make_material_tuple(material, ms, parsed);
            // The size is asked for at the address where this tuple was built, so it must be
            // computed before `next` moves on.
            next += parser.get_material_size(next, ms, parsed);
            tuples.push_back(material.steal_tuple());
        }
    }

    // Members are initialised in the order of declaration, and `ts` and `ms` are made from
    // `schema`, so it has to stay ahead of them.
    descriptor schema;
    tuple_schema ts;
    material_tuple_schema ms;
    std::vector<std::byte> arena;
    std::vector<material_tuple> tuples;
};

// Both the number of keys generated and the modulus used to pick them, so a key_set passed to
// run_key_compare needs at least this many tuples.
constexpr std::size_t KEYS = 1024;

void run_key_compare(benchmark::State& state, const key_set& keys) {
    std::size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        const material_tuple& a = keys.tuples[i % KEYS];
        // Walks through changing pairs: 0 with 1, 1 with 8, 2 with 15. The two indexes differ by
        // 6i + 1, which is odd, while KEYS is even, so a key is not compared with itself.
        const material_tuple& b = keys.tuples[(i * 7 + 1) % KEYS];
        sum += velmora::compare(keys.ms, a.get_key(), b.get_key());
        ++i;
    }
    // Using the sum of the results after the loop keeps the comparisons from being optimised away.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void key_compare_int64(benchmark::State& state) {
    std::mt19937_64 rng(1);
    std::vector<std::vector<std::byte>> values;
    for (std::size_t i = 0; i < KEYS; ++i) {
        values.push_back(encoded(static_cast<std::int64_t>(rng())));
    }
    // The temporary key set lives until the call returns, so the reference stays valid. It is
    // built before the timed loop starts.
    run_key_compare(state, key_set(corvane_type::INT64, values));
}
BENCHMARK(key_compare_int64);

// Strings of 12 to 27 bytes that share an 8-byte prefix.
void key_compare_string(benchmark::State& state) {
    std::mt19937_64 rng(2);
    std::vector<std::vector<std::byte>> values;
    for (std::size_t i = 0; i < KEYS; ++i) {
        std::string s = "customer";
        // The remainder is 0 to 15, so 4 to 19 random letters follow the prefix. As the first
        // eight bytes are equal, a comparison has to look beyond them to find a difference.
        const std::size_t n = 4 + rng() % 16;
        for (std::size_t j = 0; j < n; ++j) {
            s.push_back(static_cast<char>('a' + rng() % 26));
        }
        values.push_back(text(s));
    }
    run_key_compare(state, key_set(corvane_type::STRING, values));
}
BENCHMARK(key_compare_string);

}  // namespace
