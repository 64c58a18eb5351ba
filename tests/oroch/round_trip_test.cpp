#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oroch/integer_codec.h"
#include "tests/oroch/codec_block.h"

namespace {

using oroch::encoding_t;
using oroch_test::decode_block;
using oroch_test::encode_block;

// The empty run and the single value come first. 41 to 43 and 127 to 129 step over a boundary by
// one on either side.
const std::vector<size_t> COUNTS{0, 1, 2, 4, 5, 7, 8, 41, 42, 43, 127, 128, 129, 8192};

template <typename T>
struct distribution {
    const char* name;
    // Gets the count and the shared generator; the shapes with fixed values leave the generator
    // alone.
    std::function<std::vector<T>(size_t, std::mt19937_64&)> make;
};

// Small values 0..7 with a few far above them at the given positions.
template <typename T>
std::vector<T> with_outliers(size_t count, std::mt19937_64& rng, const std::vector<size_t>& positions) {
    std::vector<T> values(count);
    for (auto& v : values) {
        v = static_cast<T>(rng() % 8);
    }
    // A position past the run is skipped, so callers need not look at the count. With count 0,
    // "last outlier" passes n - 1, which wraps to the largest size_t and is dropped; with count 1,
    // the adjacent pair {0, 1} sets only the first.
    for (size_t p : positions) {
        if (p < count) {
            // Gives max - 3 up to max, for int8_t 124 to 127, against a background of 0 to 7.
            values[p] = static_cast<T>(std::numeric_limits<T>::max() - static_cast<T>(rng() % 4));
        }
    }
    return values;
}

template <typename T>
std::vector<distribution<T>> distributions() {
    using U = std::make_unsigned_t<T>;
    constexpr T LO = std::numeric_limits<T>::min();
    constexpr T HI = std::numeric_limits<T>::max();
    return {
        {"constant", [](size_t n, std::mt19937_64&) { return std::vector<T>(n, static_cast<T>(-7)); }},
        {"both extremes",
         [](size_t n, std::mt19937_64&) {
             std::vector<T> v(n);
             for (size_t i = 0; i < n; ++i) {
                 // The span from LO to HI is too wide for T itself: for int8_t it is 255, which
                 // fits only the unsigned type.
                 v[i] = i % 3 == 0 ? LO : HI;
             }
             return v;
         }},
        {"full range",
         [](size_t n, std::mt19937_64& rng) {
             std::vector<T> v(n);
             for (auto& x : v) {
                 x = static_cast<T>(rng());
             }
             return v;
         }},
        {"small range on a large base",
         [](size_t n, std::mt19937_64& rng) {
             std::vector<T> v(n);
             for (auto& x : v) {
                 // Stays within HI - 20 to HI - 5, for int8_t 107 to 122. Taking 20 off first
                 // keeps the sum from passing HI.
                 x = static_cast<T>(HI - 20 + static_cast<T>(rng() % 16));
             }
             return v;
         }},
        {"sorted",
         [](size_t n, std::mt19937_64& rng) {
             std::vector<T> v(n);
             // The sum is kept unsigned because it can pass the top: 8192 int8_t values with steps
             // of 0 to 2 go round several times, and unsigned wrapping is defined.
             U acc = static_cast<U>(LO);
             for (auto& x : v) {
                 acc = static_cast<U>(acc + static_cast<U>(rng() % 3));
                 x = static_cast<T>(acc);
             }
             return v;
         }},
        {"alternating signs",
         [](size_t n, std::mt19937_64&) {
             std::vector<T> v(n);
             for (size_t i = 0; i < n; ++i) {
                 const auto magnitude = static_cast<T>(i % 50);
                 // Starts 0, -2, 2, -4, 4; magnitudes stay below 50, so the lowest value is -50
                 // and int8_t holds them all.
                 v[i] = i % 2 == 0 ? magnitude : static_cast<T>(-magnitude - 1);
             }
             return v;
         }},
        {"one outlier at the start", [](size_t n, std::mt19937_64& rng) { return with_outliers<T>(n, rng, {0}); }},
        {"three outliers at the start",
         [](size_t n, std::mt19937_64& rng) { return with_outliers<T>(n, rng, {0, 1, 2}); }},
        {"adjacent outliers",
         [](size_t n, std::mt19937_64& rng) { return with_outliers<T>(n, rng, {n / 2, n / 2 + 1}); }},
        {"last outlier", [](size_t n, std::mt19937_64& rng) { return with_outliers<T>(n, rng, {n - 1}); }},
    };
}

// The basic encodings that can describe the values, with their closed-form sizes;
// the bit-packed ones at the full width, which fits every run.
template <typename T>
std::vector<oroch::detail::encoding_descriptor<T>> forced(const std::vector<T>& values) {
    using U = std::make_unsigned_t<T>;
    using varint = oroch::varint_codec<T>;
    using zigzag = oroch::zigzag_codec<T>;
    constexpr unsigned W = sizeof(T) * 8;
    const size_t n = values.size();
    // An empty run has no smallest element to dereference, so both ends are taken as 0. That also
    // makes lo equal hi, which adds the naught encoding for it below.
    const T lo = n == 0 ? T{0} : *std::min_element(values.begin(), values.end());
    const T hi = n == 0 ? T{0} : *std::max_element(values.begin(), values.end());
    size_t varint_space = 0;
    size_t varfor_space = 0;
    for (T v : values) {
        varint_space += varint::value_space(zigzag::encode(v));
        // Subtracts in the unsigned type, where the full span is defined: for int8_t, 127 less
        // -128 gives 255.
        varfor_space += varint::value_space(static_cast<U>(static_cast<U>(v) - static_cast<U>(lo)));
    }
    const size_t origin_space = varint::value_space(zigzag::encode(lo));
    const size_t packed = oroch::bitpck_codec<T>::space(n, W);
    // The second figure is the space of the values and the third the space beside them: one byte
    // for the bit-packed forms, plus the origin where lo is used. Patched packing is not in this
    // list, so it is exercised only when encode_block picks it.
    std::vector<oroch::detail::encoding_descriptor<T>> out{
        {encoding_t::normal, n * sizeof(T), 0, 0, 0},
        {encoding_t::varint, varint_space, 0, 0, 0},
        {encoding_t::varfor, varfor_space, origin_space, lo, 0},
        {encoding_t::bitpck, packed, 1, 0, W},
        {encoding_t::bitfor, packed, origin_space + 1, lo, W},
    };
    if (lo == hi) {
        out.push_back({encoding_t::naught, 0, origin_space, lo, 0});
    }
    return out;
}

template <typename T>
class round_trip : public testing::Test {};

using widths = testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(round_trip, widths);

TYPED_TEST(round_trip, every_distribution_and_count) {
    using T = TypeParam;
    std::mt19937_64 rng(sizeof(T));
    std::set<encoding_t> chosen;
    for (const auto& dist : distributions<T>()) {
        for (size_t count : COUNTS) {
            SCOPED_TRACE(testing::Message() << dist.name << ", " << count << " values");
            const std::vector<T> values = dist.make(count, rng);

            oroch::encoding_metadata<T> meta;
            std::vector<std::byte> block;
            ASSERT_NO_THROW(block = encode_block(values, meta));
            chosen.insert(meta.value_desc.encoding);
            EXPECT_LE(block.size(), oroch_test::oroch_block::roundup8(1) + values.size() * sizeof(T));
            ASSERT_EQ(decode_block<T>(block, count), values) << "chosen " << int(meta.value_desc.encoding);

            for (const auto& desc : forced(values)) {
                SCOPED_TRACE(testing::Message() << "forced encoding " << int(desc.encoding));
                oroch::encoding_metadata<T> forced_meta;
                forced_meta.value_desc = desc;
                ASSERT_NO_THROW(block = encode_block(values.data(), values.data() + count, forced_meta));
                ASSERT_EQ(decode_block<T>(block, count), values);
            }
        }
    }
    // Every encoding, patched bit packing included, is the cheapest for some run;
    // an 8-bit variable-length integer never takes less than its plain byte.
    std::set<encoding_t> expected{encoding_t::naught, encoding_t::normal, encoding_t::bitpck, encoding_t::bitfor,
                                  encoding_t::bitpfr};
    if (sizeof(T) > 1) {
        expected.insert({encoding_t::varint, encoding_t::varfor});
    }
    EXPECT_EQ(chosen, expected);
}

}  // namespace
