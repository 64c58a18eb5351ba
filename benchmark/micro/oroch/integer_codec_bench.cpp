// Decoding speed of the bit-packed encodings per width, choosing-and-encoding
// speed per kind of data, and the compression ratio against raw values, all on
// INT64 blocks of 8192 values as the column files cut them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "oroch/integer_codec.h"

namespace {

constexpr size_t BLOCK_VALUES = 8192;

// Adding 7 and clearing the low three bits rounds up to a multiple of 8: 9 becomes 16, while 8
// stays 8.
size_t roundup8(size_t x) { return (x + 7) & ~size_t{7}; }

// Keeps the bytes together with the metadata that decoding them requires.
struct encoded_block {
    oroch::encoding_metadata<int64_t> meta;
    std::vector<std::byte> data;
};

// `meta` must already describe an encoding that fits `values`, because its dataspace() alone sizes
// the buffer. The encoder is given the copy in the result, so the caller's metadata stays as it
// was.
encoded_block encode(const std::vector<int64_t>& values, const oroch::encoding_metadata<int64_t>& meta) {
    encoded_block out{meta, std::vector<std::byte>(meta.dataspace())};
    std::byte* dst = out.data.data();
    oroch::integer_codec<int64_t>::encode(dst, values.data(), values.data() + values.size(), out.meta);
    return out;
}

// Values whose distance above `origin` takes exactly nbits bits.
std::vector<int64_t> values_of_width(unsigned nbits, int64_t origin) {
    std::mt19937_64 rng(nbits);
    // Shifting a 64-bit value by 64 is undefined, so the full width has its own case. For 3 bits
    // the mask is 7.
    const uint64_t mask = nbits == 64 ? ~uint64_t{0} : (uint64_t{1} << nbits) - 1;
    std::vector<int64_t> values(BLOCK_VALUES);
    for (auto& v : values) {
        // The sum is unsigned so that it wraps when a wide distance is added to a large origin;
        // signed overflow would be undefined.
        v = static_cast<int64_t>((rng() & mask) + static_cast<uint64_t>(origin));
    }
    // Random values might all fall short of the top bit, so the first one is set to the largest
    // distance. With 3 bits and origin 0 it is 7.
    values[0] = static_cast<int64_t>(mask + static_cast<uint64_t>(origin));
    return values;
}

void decode_loop(benchmark::State& state, const encoded_block& block) {
    std::vector<int64_t> out(BLOCK_VALUES);
    for (auto _ : state) {
        // The metadata and the source pointer are copied afresh in each round, so nothing decode
        // does to them can carry over into the next.
        auto meta = block.meta;
        const std::byte* src = block.data.data();
        oroch::integer_codec<int64_t>::decode(out.data(), out.data() + out.size(), src,
                                              block.data.data() + block.data.size(), meta);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the decoded values as read by someone, so it cannot drop the
        // writes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BLOCK_VALUES));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCK_VALUES * sizeof(int64_t)));
}

void BM_decode_bitpck(benchmark::State& state) {
    const auto nbits = static_cast<unsigned>(state.range(0));
    // Values of both signs whose zigzag codes take nbits bits.
    auto values = values_of_width(nbits, 0);
    for (auto& v : values) {
        // Zigzag maps codes 0, 1, 2, 3 to 0, -1, 1, -2. Making the values by decoding codes of the
        // wanted width means that encoding them gives those codes back; the 3-bit code 7 becomes
        // -4.
        v = oroch::zigzag_codec<int64_t>::decode(static_cast<uint64_t>(v));
    }
    oroch::encoding_metadata<int64_t> meta;
    // The descriptor is filled in by hand instead of by select(), so the run measures the
    // requested width and not whichever encoding would be chosen.
    meta.value_desc = {oroch::encoding_t::bitpck, oroch::bitpck_codec<int64_t>::space(BLOCK_VALUES, nbits), 1, 0, nbits};
    decode_loop(state, encode(values, meta));
}

void BM_decode_bitfor(benchmark::State& state) {
    const auto nbits = static_cast<unsigned>(state.range(0));
    // The values and the descriptor must share this origin, since the packed numbers are distances
    // from it and would otherwise not fit in nbits bits.
    const int64_t origin = 1'700'000'000'000'000;
    const auto values = values_of_width(nbits, origin);
    oroch::encoding_metadata<int64_t> meta;
    meta.value_desc = {oroch::encoding_t::bitfor, oroch::bitpck_codec<int64_t>::space(BLOCK_VALUES, nbits), 9, origin,
                       nbits};
    decode_loop(state, encode(values, meta));
}

// Small distances with one value in 500 far above them.
std::vector<int64_t> skewed_values() {
    std::mt19937_64 rng(5);
    std::vector<int64_t> values(BLOCK_VALUES);
    for (auto& v : values) {
        v = static_cast<int64_t>(rng() % 16);
    }
    // Puts 17 outliers below 2^40 at indexes 3, 503 and so on up to 8003. The other values are
    // below 16 and fit in 4 bits.
    for (size_t i = 3; i < values.size(); i += 500) {
        values[i] = static_cast<int64_t>(rng() % (uint64_t{1} << 40));
    }
    return values;
}

void BM_decode_bitpfr(benchmark::State& state) {
    const auto values = skewed_values();
    oroch::encoding_metadata<int64_t> meta;
    oroch::integer_codec<int64_t>::select(meta, values.data(), values.data() + values.size());
    // The encoding is left to select() here, so the run stops with an error if the choice differs,
    // instead of reporting the speed of another encoding under this name.
    if (meta.value_desc.encoding != oroch::encoding_t::bitpfr) {
        state.SkipWithError("the skewed values did not choose patched bit packing");
        return;
    }
    decode_loop(state, encode(values, meta));
}

// Kinds of column data for choosing and encoding.
std::vector<int64_t> make_kind(int64_t kind) {
    std::mt19937_64 rng(static_cast<uint64_t>(kind) + 11);
    std::vector<int64_t> values(BLOCK_VALUES);
    int64_t ts = 1'700'000'000'000'000;  // microseconds
    for (auto& v : values) {
        switch (kind) {
            case 0:  // sorted timestamps, 0 to 2 ms apart
                ts += static_cast<int64_t>(rng() % 2000);
                v = ts;
                break;
            case 1:  // small-range integers
                v = static_cast<int64_t>(rng() % 1000);
                break;
            case 2:  // random integers
                v = static_cast<int64_t>(rng());
                break;
            // Reached by kind 3 as well, whose zeros are thrown away when skewed_values() is
            // returned below.
            default:
                v = 0;
                break;
        }
    }
    if (kind == 3) {
        return skewed_values();
    }
    return values;
}

// Indexed by the benchmark argument, so the order must match the kinds in make_kind and the range
// registered below.
const char* const KIND_NAMES[] = {"sorted timestamps", "small-range integers", "random integers",
                                  "small values with outliers"};

void BM_select_encode(benchmark::State& state) {
    const auto values = make_kind(state.range(0));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    // Room for a 72-byte prefix (65 rounded up to 8) and 65,536 bytes of data. This relies on the
    // metadata taking at most 64 bytes and the encoded values no more than their raw size.
    std::vector<std::byte> out(roundup8(1 + 64) + BLOCK_VALUES * sizeof(int64_t));
    size_t block_bytes = 0;
    // Declared outside the loop because the counters read the last choice after it.
    oroch::encoding_metadata<int64_t> meta;
    for (auto _ : state) {
        oroch::integer_codec<int64_t>::select(meta, values.data(), values.data() + values.size());
        // The data starts at a multiple of 8 after one byte and the metadata: 10 bytes of metadata
        // make 11, so the data begins at offset 16.
        const size_t offset = roundup8(1 + meta.metaspace());
        block_bytes = offset + meta.dataspace();
        std::byte* dst = out.data();
        meta.encode(dst);
        dst = out.data() + offset;
        oroch::integer_codec<int64_t>::encode(dst, values.data(), values.data() + values.size(), meta);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BLOCK_VALUES));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCK_VALUES * sizeof(int64_t)));
    state.counters["encoding"] = static_cast<double>(meta.value_desc.encoding);
    // The block size includes the prefix and its padding, so the ratio is slightly below that of
    // the packed values alone.
    state.counters["ratio"] = static_cast<double>(BLOCK_VALUES * sizeof(int64_t)) / static_cast<double>(block_bytes);
}

BENCHMARK(BM_decode_bitpck)->Arg(1)->Arg(3)->Arg(7)->Arg(12)->Arg(20)->Arg(31)->Arg(44)->Arg(64);
BENCHMARK(BM_decode_bitfor)->Arg(1)->Arg(3)->Arg(7)->Arg(12)->Arg(20)->Arg(31)->Arg(44)->Arg(64);
BENCHMARK(BM_decode_bitpfr);
// Both ends are included, which gives one run for each of the four kinds.
BENCHMARK(BM_select_encode)->DenseRange(0, 3);

}  // namespace
