// The choice of `integer_codec::select` against a plain model of the choice
// algorithm: no statistics shortcuts, no skipped passes, no early exits. The
// choice fixes the bytes on disk, so every shortcut taken for speed must give
// exactly the model's answer, ties included.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "oroch/integer_codec.h"

namespace {

using oroch::encoding_t;

// Every field of a choice that reaches the bytes.
struct choice {
    encoding_t encoding = encoding_t::normal;
    size_t metaspace = 0;
    size_t dataspace = 0;
    int64_t origin = 0;
    size_t nbits = 0;
    size_t noutliers = 0;
    encoding_t index_encoding = encoding_t::normal;
    size_t index_nbits = 0;
    encoding_t value_encoding = encoding_t::normal;
    size_t value_nbits = 0;

    // Two choices of the same total size still differ if they split it otherwise between metadata
    // and data, or pick other list encodings.
    bool operator==(const choice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const choice& c) {
    return out << "{encoding " << int(c.encoding) << ", meta " << c.metaspace << ", data " << c.dataspace
               << ", origin " << c.origin << ", nbits " << c.nbits << ", outliers " << c.noutliers << ", index "
               << int(c.index_encoding) << "/" << c.index_nbits << ", value " << int(c.value_encoding) << "/"
               << c.value_nbits << "}";
}

size_t bits(uint64_t v) { return static_cast<size_t>(std::bit_width(v)); }
// Seven bits go into a byte and zero still takes one: 127 needs 1 byte, 128 needs (8 + 6) / 7 = 2.
size_t varint_bytes(uint64_t v) { return v == 0 ? 1 : (bits(v) + 6) / 7; }
// Values do not cross the 16-byte blocks, so 43 values of 3 bits, at 42 to a block, take 32 bytes.
// Zero values take 0 bytes; nbits must be at least 1 because it divides.
size_t packed_bytes(size_t n, size_t nbits) {
    const size_t per_block = 128 / nbits;
    return 16 * ((n + per_block - 1) / per_block);
}

template <typename T>
choice model_select(const std::vector<T>& values) {
    using U = std::make_unsigned_t<T>;
    constexpr size_t W = sizeof(T) * 8;
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3, so values near zero stay short whatever their sign. The
    // casts back to U drop the bits that integer promotion adds for 8-bit and 16-bit types.
    const auto zigzag = [](T v) {
        return static_cast<uint64_t>(static_cast<U>(static_cast<U>(static_cast<U>(v) << 1) ^
                                                    static_cast<U>(v < 0 ? ~U{0} : U{0})));
    };
    // Unsigned subtraction wraps, so the widest span does not overflow: for int8_t, 127 less -128
    // gives 255.
    const auto offset = [](T v, T origin) {
        return static_cast<uint64_t>(static_cast<U>(static_cast<U>(v) - static_cast<U>(origin)));
    };

    choice best;
    const size_t n = values.size();
    if (n == 0) {
        return best;
    }
    const T lo = *std::min_element(values.begin(), values.end());
    const T hi = *std::max_element(values.begin(), values.end());
    const size_t origin_space = varint_bytes(zigzag(lo));
    if (lo == hi) {
        best.encoding = encoding_t::naught;
        best.metaspace = origin_space;
        best.origin = lo;
        return best;
    }

    // The strict comparison keeps the earlier candidate on a tie, which makes the order of the
    // offers below part of the result.
    const auto offer = [&best](encoding_t encoding, size_t metaspace, size_t dataspace, int64_t origin, size_t nbits) {
        if (metaspace + dataspace < best.metaspace + best.dataspace) {
            best = choice{};
            best.encoding = encoding;
            best.metaspace = metaspace;
            best.dataspace = dataspace;
            best.origin = origin;
            best.nbits = nbits;
        }
    };
    // The plain size must be set before the first offer, because a fresh choice costs 0 and
    // nothing could undercut it.
    best.dataspace = n * sizeof(T);
    // Zigzag grows with the distance from zero, so its largest result comes from lo or hi. These
    // differ here, so one is nonzero and the width is at least 1.
    const size_t pck_nbits = bits(std::max(zigzag(lo), zigzag(hi)));
    offer(encoding_t::bitpck, 1, packed_bytes(n, pck_nbits), 0, pck_nbits);
    const size_t nbits_max = bits(offset(hi, lo));
    offer(encoding_t::bitfor, origin_space + 1, packed_bytes(n, nbits_max), lo, nbits_max);
    size_t varint_space = 0;
    size_t varfor_space = 0;
    for (T v : values) {
        varint_space += varint_bytes(zigzag(v));
        varfor_space += varint_bytes(offset(v, lo));
    }
    offer(encoding_t::varint, 0, varint_space, 0, 0);
    offer(encoding_t::varfor, origin_space, varfor_space, lo, 0);

    // With a span of one bit there is no narrower base width to split at.
    if (n < 5 || nbits_max < 2) {
        return best;
    }
    std::vector<size_t> histogram(W + 1, 0);
    for (T v : values) {
        ++histogram[bits(offset(v, lo))];
    }
    size_t selected = best.metaspace + best.dataspace;
    // Counts the values whose offset is wider than the base width under trial. It stays at least 1
    // in the loop, since hi needs nbits_max bits and the loop stops before that width.
    size_t remaining = n - histogram[0];
    for (size_t nbits = 1; nbits < nbits_max; ++nbits) {
        // Part of the choice and not just a saving: an empty width has the same outliers as the
        // one below it, but their high parts would be a bit shorter.
        if (histogram[nbits] == 0) {
            continue;
        }
        remaining -= histogram[nbits];
        const size_t base = packed_bytes(n, nbits);
        const size_t valpck = packed_bytes(remaining, nbits_max - nbits);
        size_t valvar = 0;
        // An offset of b bits leaves b - nbits bits above the base. At nbits 2, a 17-bit offset
        // leaves 15 bits, which take 3 bytes.
        for (size_t b = nbits + 1; b <= nbits_max; ++b) {
            valvar += histogram[b] * ((b - nbits + 6) / 7);
        }
        const bool value_packed = valpck < valvar;
        const size_t value_space = value_packed ? valpck : valvar;
        // The three fixed bytes are the base width and the widths of the index and value lists;
        // the outlier count follows its own varint size.
        const size_t metaspace = origin_space + 3 + varint_bytes(remaining);
        const size_t required = base + value_space + metaspace;
        // Uses an estimate of the index size before the gaps are measured: one outlier among 64
        // values is charged min(16, 64) = 16 bytes. A width dropped here is out of the running, so
        // the estimate affects the choice.
        if (required + std::min(packed_bytes(remaining, 1), n) >= selected) {
            continue;
        }
        // Gaps count the values skipped since the previous outlier: positions 10 and 11 give gaps
        // 10 and 0. The width starts at 1 because a list of zero gaps still needs a bit per entry
        // to be packed.
        size_t next = 0;
        size_t index_nbits = 1;
        size_t indvar = 0;
        for (size_t p = 0; p < n; ++p) {
            if ((offset(values[p], lo) >> nbits) != 0) {
                const uint64_t gap = p - next;
                next = p + 1;
                index_nbits = std::max(index_nbits, bits(gap));
                indvar += varint_bytes(gap);
            }
        }
        const size_t indpck = packed_bytes(remaining, index_nbits);
        const bool index_packed = indpck < indvar;
        const size_t index_space = index_packed ? indpck : indvar;
        if (required + index_space < selected) {
            selected = required + index_space;
            // A list width of 0 marks a varint list. Both lists fall back to varint when the
            // packed size is merely equal.
            best = choice{encoding_t::bitpfr,
                          metaspace,
                          base + value_space + index_space,
                          lo,
                          nbits,
                          remaining,
                          index_packed ? encoding_t::bitpck : encoding_t::varint,
                          index_packed ? index_nbits : 0,
                          value_packed ? encoding_t::bitpck : encoding_t::varint,
                          value_packed ? nbits_max - nbits : 0};
        }
    }
    return best;
}

template <typename T>
choice codec_select(const std::vector<T>& values) {
    oroch::encoding_metadata<T> meta;
    oroch::integer_codec<T>::select(meta, values.data(), values.data() + values.size());
    const auto& v = meta.value_desc;
    choice c{v.encoding, v.metaspace, v.dataspace, v.origin, v.nbits};
    // For other encodings these fields keep their defaults, as they do in the model, so the
    // comparison does not depend on what the metadata holds there.
    if (v.encoding == encoding_t::bitpfr) {
        c.noutliers = meta.noutliers;
        c.index_encoding = meta.outlier_index_desc.encoding;
        c.index_nbits = meta.outlier_index_desc.nbits;
        c.value_encoding = meta.outlier_value_desc.encoding;
        c.value_nbits = meta.outlier_value_desc.nbits;
    }
    return c;
}

// Runs of many shapes: a base of a few bits around a centre anywhere in the
// range, and outliers of a few sizes, spread or clustered; counts around block
// edges and the column block size.
template <typename T>
std::vector<T> random_run(std::mt19937_64& rng) {
    using U = std::make_unsigned_t<T>;
    constexpr unsigned W = sizeof(T) * 8;
    static const size_t COUNTS[] = {1, 2, 3, 4, 5, 6, 7, 9, 16, 41, 42, 43, 64, 100, 127, 128, 129, 500, 1000, 8192};
    const size_t count = COUNTS[rng() % std::size(COUNTS)];
    const unsigned base_bits = static_cast<unsigned>(rng() % (W + 1));
    // Shifting by the full width is undefined for 32-bit and 64-bit types, so that mask is built
    // separately.
    const U base_mask = base_bits == W ? U(~U{0}) : U((U{1} << base_bits) - 1);
    U centre = static_cast<U>(rng());
    if (rng() % 3 == 0) {
        centre = 0;  // values around zero, both signs
    }
    const bool sorted = rng() % 5 == 0;
    std::vector<T> values(count);
    U acc = centre;
    for (auto& v : values) {
        const auto r = static_cast<U>(rng() & base_mask);
        acc = sorted ? static_cast<U>(acc + static_cast<U>(r >> 4)) : static_cast<U>(centre + r);
        v = static_cast<T>(acc);
    }
    const size_t outliers = rng() % 4 == 0 ? 0 : rng() % (count / 8 + 2);
    // Half the runs put their outliers within 8 neighbouring positions, giving short gaps; the
    // rest spread them over the whole run. Positions wrap at the end and may repeat, so fewer
    // distinct outliers can result.
    const size_t cluster = rng() % 2 == 0 ? count : 8;
    const size_t start = rng() % count;
    for (size_t k = 0; k < outliers; ++k) {
        const unsigned extra = static_cast<unsigned>(1 + rng() % W);
        const U high = extra >= W ? static_cast<U>(rng()) : static_cast<U>(rng() & ((U{1} << extra) - 1));
        values[(start + rng() % cluster) % count] = static_cast<T>(static_cast<U>(centre + high));
    }
    return values;
}

template <typename T>
class choice_reference : public testing::Test {};

using widths = testing::Types<int8_t, int16_t, int32_t, int64_t>;
TYPED_TEST_SUITE(choice_reference, widths);

TYPED_TEST(choice_reference, random_runs_choose_as_the_model) {
    using T = TypeParam;
    // A fixed seed per width, used without standard distributions, whose results vary between
    // libraries, yields the same runs everywhere.
    std::mt19937_64 rng(sizeof(T) * 1000 + 17);
    for (int run = 0; run < 3000; ++run) {
        const auto values = random_run<T>(rng);
        const choice expected = model_select(values);
        // The runs share one generator, so reproducing a failing run means generating those before
        // it as well.
        ASSERT_EQ(codec_select(values), expected) << "run " << run << " of " << values.size() << " values";
    }
}

// Ties decided by the order of the candidates, on data rather than by hand.
TEST(choice_reference, ties_keep_the_earlier_candidate) {
    // normal 2, varint 2: normal stays.
    EXPECT_EQ(codec_select(std::vector<int8_t>{1, 2}).encoding, encoding_t::normal);
    // varint 2 + 2, varfor 1 + 1 and its origin 128 in 2 bytes: varint stays.
    const auto tie = codec_select(std::vector<int64_t>{64, 65});
    EXPECT_EQ(tie.encoding, encoding_t::varint);
    EXPECT_EQ(tie.dataspace, 4u);
    EXPECT_EQ(model_select(std::vector<int64_t>{64, 65}), tie);
}

}  // namespace
