// Statistics of a run of values from which the codecs choose an encoding:
// count, minimum and maximum (by the comparison of T), and the histogram of
// significant bits of each value's distance above the minimum, from which the
// sizes of the origin-based candidates follow without encoding them.
// A plain value; not shared between threads while it is filled in.
#pragma once

#include <array>
#include <cstddef>

#include "oroch/integer_traits.h"
#include "oroch/origin_codec.h"
#include "oroch/varint_codec.h"

namespace oroch {

template <codec_integer T>
struct integer_stats {
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;
    using histogram = std::array<size_t, NBITS + 1>;

    size_t nvalues_ = 0;
    T minvalue_ = 0;
    T maxvalue_ = 0;
    // Entry b counts the values whose distance above the minimum has exactly b significant bits.
    histogram histogram_{};

    // Two passes: count, minimum and maximum, then the histogram.
    void collect(const T* begin, const T* end) {
        nvalues_ = static_cast<size_t>(end - begin);
        histogram_.fill(0);
        if (nvalues_ == 0) {
            return;
        }
        T lo = *begin;
        T hi = *begin;
        // Written as selects of values, which the compiler turns into vector compares.
        for (const T* p = begin; p != end; ++p) {
            const T v = *p;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        minvalue_ = lo;
        maxvalue_ = hi;
        build_histogram(begin, end);
    }

    // Bytes of all values as variable-length integers, from a histogram.
    static size_t varint_space(const histogram& widths) {
        size_t bytes = widths[0];
        for (unsigned b = 1; b <= NBITS; ++b) {
            bytes += widths[b] * varint_codec<T>::nbits_space(b);
        }
        return bytes;
    }

private:
    // Four partial histograms keep runs of equal widths from waiting on one counter.
    void build_histogram(const T* begin, const T* end) {
        constexpr size_t WAYS = 4;
        std::array<histogram, WAYS> parts{};
        const T* p = begin;
        for (; end - p >= static_cast<std::ptrdiff_t>(WAYS); p += WAYS) {
            for (size_t k = 0; k < WAYS; ++k) {
                ++parts[k][offset_width(p[k])];
            }
        }
        for (; p != end; ++p) {
            ++parts[0][offset_width(*p)];
        }
        for (unsigned b = 0; b <= NBITS; ++b) {
            histogram_[b] = parts[0][b] + parts[1][b] + parts[2][b] + parts[3][b];
        }
    }

    unsigned offset_width(T value) const {
        return integer_traits<T>::usedcount(origin_codec<T>::encode(value, minvalue_));
    }
};

}  // namespace oroch
