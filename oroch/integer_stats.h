// Statistics of a run of values from which the codecs choose an encoding:
// count, minimum and maximum (by the comparison of T), and on request the
// histogram of significant bits of each value's distance above the minimum.
// A plain value; not shared between threads while it is filled in.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "oroch/integer_traits.h"
#include "oroch/origin_codec.h"

namespace oroch {

template <codec_integer T>
struct integer_stats {
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;

    size_t nvalues_ = 0;
    T minvalue_ = 0;
    T maxvalue_ = 0;
    // Entry b counts the values whose distance above the minimum has exactly b significant bits.
    std::array<size_t, NBITS + 1> histogram_{};

    // One pass for count, minimum and maximum.
    void collect(const T* begin, const T* end) {
        nvalues_ = static_cast<size_t>(end - begin);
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
    }

    // One pass for the histogram; `collect` has run over the same values.
    void build_histogram(const T* begin, const T* end) {
        histogram_.fill(0);
        for (const T* p = begin; p != end; ++p) {
            ++histogram_[integer_traits<T>::usedcount(origin_codec<T>::encode(*p, minvalue_))];
        }
    }
};

}  // namespace oroch
