// Statistics of a run of values from which the codecs choose an encoding:
// count, minimum and maximum (by the comparison of T), and the histograms of
// significant bits of each value's distance above the minimum and of its zigzag
// code, from which every candidate's size follows without encoding it.
// A plain value; not shared between threads while it is filled in.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "oroch/integer_traits.h"
#include "oroch/origin_codec.h"
#include "oroch/varint_codec.h"
#include "oroch/zigzag_codec.h"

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
    // Entry b counts the values whose zigzag code has exactly b significant bits.
    histogram zigzag_histogram_{};

    // Two passes: count, minimum and maximum, then both histograms.
    void collect(const T* begin, const T* end) {
        nvalues_ = static_cast<size_t>(end - begin);
        histogram_.fill(0);
        zigzag_histogram_.fill(0);
        if (nvalues_ == 0) {
            return;
        }
        T lo = *begin;
        T hi = *begin;
        for (const T* p = begin; p != end; ++p) {
            lo = std::min(lo, *p);
            hi = std::max(hi, *p);
        }
        minvalue_ = lo;
        maxvalue_ = hi;
        build_histograms(begin, end);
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
    void build_histograms(const T* begin, const T* end) {
        constexpr size_t WAYS = 4;
        std::array<histogram, WAYS> offsets{};
        std::array<histogram, WAYS> codes{};
        const T* p = begin;
        for (; end - p >= static_cast<std::ptrdiff_t>(WAYS); p += WAYS) {
            for (size_t k = 0; k < WAYS; ++k) {
                ++offsets[k][offset_width(p[k])];
                ++codes[k][zigzag_width(p[k])];
            }
        }
        for (; p != end; ++p) {
            ++offsets[0][offset_width(*p)];
            ++codes[0][zigzag_width(*p)];
        }
        for (unsigned b = 0; b <= NBITS; ++b) {
            histogram_[b] = offsets[0][b] + offsets[1][b] + offsets[2][b] + offsets[3][b];
            zigzag_histogram_[b] = codes[0][b] + codes[1][b] + codes[2][b] + codes[3][b];
        }
    }

    unsigned offset_width(T value) const {
        return integer_traits<T>::usedcount(origin_codec<T>::encode(value, minvalue_));
    }

    static unsigned zigzag_width(T value) { return integer_traits<T>::usedcount(zigzag_codec<T>::encode(value)); }
};

}  // namespace oroch
