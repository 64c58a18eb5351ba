// The integer codecs' entry point: chooses the cheapest encoding of a run of
// integers from closed-form sizes, encodes it into a buffer of exactly that size
// and decodes it again, checking every byte it reads. Calling order: `select`,
// size the buffer from metaspace() + dataspace(), `encoding_metadata::encode`,
// `encode`; then `encoding_metadata::decode`, align, `decode`. Stateless; any thread.
#pragma once

#include <cstddef>

#include "oroch/basic_codec.h"
#include "oroch/bitpfr_codec.h"
#include "oroch/encoding_metadata.h"
#include "oroch/integer_stats.h"
#include "oroch/varint_codec.h"
#include "oroch/zigzag_codec.h"

namespace oroch {

template <codec_integer T>
struct integer_codec : basic_codec<T> {
    using basic = basic_codec<T>;

    // Fills meta with the cheapest encoding of [begin, end) and its sizes.
    static void select(encoding_metadata<T>& meta, const T* begin, const T* end) {
        meta.clear();
        integer_stats<T> stats;
        stats.collect(begin, end);
        if (stats.nvalues_ == 0) {
            return;
        }
        if (stats.minvalue_ == stats.maxvalue_) {
            const T origin = stats.minvalue_;
            meta.value_desc = {encoding_t::naught, 0, varint_codec<T>::value_space(zigzag_codec<T>::encode(origin)),
                               origin, 0};
            return;
        }
        basic::select_basic(meta.value_desc, stats, begin, end);
        bitpfr_codec<T>::select(meta, stats, begin, end);
    }

    // Writes the data of the chosen encoding at dst and advances dst by dataspace().
    static void encode(std::byte*& dst, const T* begin, const T* end, encoding_metadata<T>& meta) {
        if (meta.value_desc.encoding == encoding_t::bitpfr) {
            bitpfr_codec<T>::encode(dst, begin, end, meta);
        } else {
            basic::encode_basic(dst, begin, end, meta.value_desc);
        }
    }

    // Fills [dst, end) from the data in [src, src_end) and advances src; the bytes
    // consumed become meta's dataspace. Corrupt data is an `errors::error`.
    static void decode(T* dst, T* end, const std::byte*& src, const std::byte* src_end, encoding_metadata<T>& meta) {
        const std::byte* const start = src;
        if (meta.value_desc.encoding == encoding_t::bitpfr) {
            bitpfr_codec<T>::decode(dst, end, src, src_end, meta);
        } else {
            basic::decode_basic(dst, end, src, src_end, meta.value_desc);
        }
        meta.value_desc.dataspace = static_cast<size_t>(src - start);
    }
};

}  // namespace oroch
