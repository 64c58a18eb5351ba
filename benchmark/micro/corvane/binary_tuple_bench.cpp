// Building and parsing one mixed ten-column row as a binary tuple: the
// per-row cost of every upsert, point read and cursor page.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/tuple/binary_tuple_builder.h"
#include "corvane/tuple/binary_tuple_parser.h"

namespace {

using namespace corvane;

// The builder and the parser are both given this count up front, so it has to equal the number of
// claim, append and get calls below.
constexpr tuple_num_t COLUMNS = 10;

// The default values are the test data, and no benchmark changes them. The two strings have 12 and
// 32 bytes, so the row mixes fixed-size and variable-length elements.
struct row {
    std::int64_t id = 123456789012LL;
    std::int32_t quantity = 4200;
    std::int16_t flags = -3;
    double price = 19.990000000000002;
    bool active = true;
    std::string code = "SKU-00042-XL";
    std::string name = "a product name of thirty-two ch.";
    corvane_date day{2024, 3, 15};
    corvane_timestamp created{1710498615, 123456789};
    uuid key{0x0123456789ABCDEFLL, -42};
};

// First pass over the row. It must name the same values in the same order as append_row, so a
// column added to one has to be added to the other and counted in COLUMNS.
void claim_row(binary_tuple_builder& b, const row& r) {
    b.claim_int64(r.id);
    b.claim_int32(r.quantity);
    b.claim_int16(r.flags);
    b.claim_double(r.price);
    b.claim_bool(r.active);
    b.claim_varlen(bytes_view(r.code));
    b.claim_varlen(bytes_view(r.name));
    b.claim_date(r.day);
    b.claim_timestamp(r.created);
    b.claim_uuid(r.key);
}

// Second pass, which supplies the values after layout() has seen the claims.
void append_row(binary_tuple_builder& b, const row& r) {
    b.append_int64(r.id);
    b.append_int32(r.quantity);
    b.append_int16(r.flags);
    b.append_double(r.price);
    b.append_bool(r.active);
    b.append_varlen(bytes_view(r.code));
    b.append_varlen(bytes_view(r.name));
    b.append_date(r.day);
    b.append_timestamp(r.created);
    b.append_uuid(r.key);
}

// The builder works in two passes: start, claim all elements, fix the layout, append the elements,
// build. The result is a reference, so the parse benchmarks copy it into a vector of their own,
// while bm_build_row is done with it before the next round.
const std::vector<std::byte>& build_row(binary_tuple_builder& b, const row& r) {
    b.start();
    claim_row(b, r);
    b.layout();
    append_row(b, r);
    return b.build();
}

void bm_build_row(benchmark::State& state) {
    const row r;
    // One builder serves all rounds, so its construction is not part of the measured time.
    binary_tuple_builder b(COLUMNS);
    // Kept outside the loop because the byte count is worked out after the last round, when the
    // tuple reference is out of scope.
    std::size_t size = 0;
    for (auto _ : state) {
        const std::vector<std::byte>& tuple = build_row(b, r);
        benchmark::DoNotOptimize(tuple.data());
        size = tuple.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Element views only, as the storage layer takes them before converting.
void bm_parse_row_views(benchmark::State& state) {
    const row r;
    binary_tuple_builder b(COLUMNS);
    // Encoded once before the loop, so the rounds measure parsing alone.
    const std::vector<std::byte> tuple = build_row(b, r);
    for (auto _ : state) {
        // get_next moves through the tuple, so each round needs a new parser to begin at the first
        // element again.
        binary_tuple_parser p(COLUMNS, bytes_view(tuple));
        for (tuple_num_t i = 0; i < COLUMNS; ++i) {
            benchmark::DoNotOptimize(p.get_next());
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tuple.size()));
}

// Views and every value decoded by its column type.
void bm_parse_row_values(benchmark::State& state) {
    const row r;
    binary_tuple_builder b(COLUMNS);
    const std::vector<std::byte> tuple = build_row(b, r);
    using P = binary_tuple_parser;
    for (auto _ : state) {
        P p(COLUMNS, bytes_view(tuple));
        // The getters must follow the order of append_row, since each get_next call moves on by
        // one element and the getter has to fit the type found there. Separate statements keep the
        // calls in that order.
        benchmark::DoNotOptimize(P::get_int64(p.get_next()));
        benchmark::DoNotOptimize(P::get_int32(p.get_next()));
        benchmark::DoNotOptimize(P::get_int16(p.get_next()));
        benchmark::DoNotOptimize(P::get_double(p.get_next()));
        benchmark::DoNotOptimize(P::get_bool(p.get_next()));
        benchmark::DoNotOptimize(P::get_varlen(p.get_next()));
        benchmark::DoNotOptimize(P::get_varlen(p.get_next()));
        benchmark::DoNotOptimize(P::get_date(p.get_next()));
        benchmark::DoNotOptimize(P::get_timestamp(p.get_next()));
        benchmark::DoNotOptimize(P::get_uuid(p.get_next()));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tuple.size()));
}

BENCHMARK(bm_build_row);
BENCHMARK(bm_parse_row_views);
BENCHMARK(bm_parse_row_values);

}  // namespace
