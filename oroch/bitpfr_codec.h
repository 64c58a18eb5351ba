// Patched bit packing: every value's distance above the minimum is bit-packed at
// a narrow width, and the few values that need more bits (outliers) get their
// high parts from two side lists, position gaps and high parts. Holds the trial
// that decides whether and at which width to use it, the encoder and the checked
// decoder. Stateless; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oroch/basic_codec.h"
#include "oroch/bitfor_codec.h"
#include "oroch/bitpck_codec.h"
#include "oroch/bitpck_kernels.h"
#include "oroch/decode_error.h"
#include "oroch/encoding_metadata.h"
#include "oroch/integer_stats.h"
#include "oroch/offset_codec.h"
#include "oroch/origin_codec.h"
#include "oroch/varint_codec.h"
#include "oroch/zigzag_codec.h"

namespace oroch {

template <codec_integer T>
struct bitpfr_codec {
    using U = typename integer_traits<T>::unsigned_type;
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;

    // The side lists of the outliers, in position order.
    struct exceptions {
        // Position gaps (values skipped since the previous outlier).
        std::vector<uint64_t> indices;
        // High parts: the distance above the origin shifted right by the base width.
        std::vector<U> values;
        // Number of values seen so far.
        size_t index = 0;
    };

    // The value mapping used while the outliers are collected.
    struct parameters {
        T origin;
        offset_codec index_codec;
        unsigned nbits;
        exceptions excpts;

        void value_encode(T value) {
            const U offset = origin_codec<T>::encode(value, origin);
            const U high = static_cast<U>(offset >> nbits);
            if (high != 0) {
                excpts.indices.push_back(index_codec.encode(excpts.index));
                excpts.values.push_back(high);
            }
            ++excpts.index;
        }

        bool has_outlier(const T* begin, const T* end) const {
            U any = 0;
            for (const T* p = begin; p != end; ++p) {
                any |= static_cast<U>(origin_codec<T>::encode(*p, origin) >> nbits);
            }
            return any != 0;
        }
    };

    // Replaces the basic choice in meta by a strictly cheaper bitpfr, if any width gives one.
    static void select(encoding_metadata<T>& meta, const integer_stats<T>& stats, const T* begin, const T* end) {
        const size_t count = stats.nvalues_;
        const T lo = stats.minvalue_;
        const unsigned nbits_max = integer_traits<T>::usedcount(origin_codec<T>::encode(stats.maxvalue_, lo));
        if (count < 5 || nbits_max < 2) {
            return;
        }
        const auto& histogram = stats.histogram_;

        size_t selected = meta.value_desc.cost();
        size_t remaining = count - histogram[0];
        const size_t origin_space = varint_codec<T>::value_space(zigzag_codec<T>::encode(lo));
        for (unsigned nbits = 1; nbits < nbits_max; ++nbits) {
            if (histogram[nbits] == 0) {
                continue;
            }
            remaining -= histogram[nbits];
            const size_t base = bitpck_codec<T>::space(count, nbits);

            const unsigned value_nbits = nbits_max - nbits;
            const size_t valpck = bitpck_codec<T>::space(remaining, value_nbits);
            size_t valvar = 0;
            for (unsigned b = nbits + 1; b <= nbits_max; ++b) {
                valvar += histogram[b] * varint_codec<T>::nbits_space(b - nbits);
            }
            const bool value_packed = valpck < valvar;
            const size_t value_space = value_packed ? valpck : valvar;

            const size_t metaspace = origin_space + 3 + varint_codec<uint64_t>::value_space(remaining);
            const size_t required = base + value_space + metaspace;
            // Bound on the index list before it is measured; it takes the count of all
            // values, not of the outliers, and so decides which widths are measured at all.
            if (required + std::min(bitpck_codec<T>::space(remaining, 1), count) >= selected) {
                continue;
            }

            const auto index_list = measure_index_list(begin, end, lo, nbits, remaining, selected - required);
            if (!index_list) {
                continue;
            }
            const auto [index_nbits, indvar] = *index_list;
            const size_t indpck = bitpck_codec<uint64_t>::space(remaining, index_nbits);
            const bool index_packed = indpck < indvar;
            const size_t index_space = index_packed ? indpck : indvar;

            if (required + index_space < selected) {
                selected = required + index_space;
                meta.value_desc = {encoding_t::bitpfr, base + value_space + index_space, metaspace, lo, nbits};
                meta.noutliers = remaining;
                meta.outlier_index_desc = list_desc<uint64_t>(index_packed, index_space, index_nbits);
                meta.outlier_value_desc = list_desc<U>(value_packed, value_space, value_nbits);
            }
        }
    }

    // Writes the base, then the index list, then the value list.
    static void encode(std::byte*& dst, const T* begin, const T* end, const encoding_metadata<T>& meta) {
        const T origin = meta.value_desc.origin;
        const auto nbits = static_cast<unsigned>(meta.value_desc.nbits);
        bitfor_codec<T>::encode(dst, begin, end, origin, nbits);

        parameters params{origin, offset_codec{}, nbits, exceptions{}};
        params.excpts.indices.reserve(meta.noutliers);
        params.excpts.values.reserve(meta.noutliers);
        // Outliers are rare: stretches without one are passed over after one test.
        constexpr std::ptrdiff_t CHUNK = 64;
        for (const T* chunk = begin; chunk != end;) {
            const T* const chunk_end = end - chunk > CHUNK ? chunk + CHUNK : end;
            if (params.has_outlier(chunk, chunk_end)) {
                for (; chunk != chunk_end; ++chunk) {
                    params.value_encode(*chunk);
                }
            } else {
                params.excpts.index += static_cast<size_t>(chunk_end - chunk);
                chunk = chunk_end;
            }
        }
        const auto& indices = params.excpts.indices;
        const auto& values = params.excpts.values;
        basic_codec<uint64_t>::encode_basic(dst, indices.data(), indices.data() + indices.size(), meta.outlier_index_desc);
        basic_codec<U>::encode_basic(dst, values.data(), values.data() + values.size(), meta.outlier_value_desc);
    }

    // Fills [dst, end) from [src, src_end) and advances src; every count, width,
    // position and high part is checked before it is used.
    static void decode(T* dst, T* end, const std::byte*& src, const std::byte* src_end, encoding_metadata<T>& meta) {
        const auto count = static_cast<size_t>(end - dst);
        const size_t noutliers = meta.noutliers;
        if (noutliers == 0 || noutliers >= count) {
            decode_error("outlier count " + std::to_string(noutliers) + " for " + std::to_string(count) + " values");
        }
        const size_t nbits = meta.value_desc.nbits;
        if (nbits == 0 || nbits >= NBITS) {
            decode_error("patched bit width " + std::to_string(nbits) + " outside 1.." + std::to_string(NBITS - 1));
        }
        const T origin = meta.value_desc.origin;
        bitfor_codec<T>::decode(dst, end, src, src_end, origin, nbits);

        std::vector<uint64_t> indices(noutliers);
        std::vector<U> values(noutliers);
        basic_codec<uint64_t>::decode_basic(indices.data(), indices.data() + noutliers, src, src_end,
                                            meta.outlier_index_desc);
        basic_codec<U>::decode_basic(values.data(), values.data() + noutliers, src, src_end, meta.outlier_value_desc);

        const auto high_nbits = static_cast<unsigned>(NBITS - nbits);
        offset_codec positions;
        for (size_t k = 0; k < noutliers; ++k) {
            const size_t position = positions.decode(indices[k], count);
            const U high = values[k];
            if (high == 0 || static_cast<U>(high >> high_nbits) != 0) {
                decode_error("outlier high part out of range");
            }
            const U low = origin_codec<T>::encode(dst[position], origin);
            dst[position] = origin_codec<T>::decode(static_cast<U>(static_cast<U>(high << nbits) | low), origin);
        }
    }

private:
    struct index_list_size {
        unsigned nbits;  // the widest gap's significant bits, at least 1
        size_t varint;   // bytes of the gaps as variable-length integers
    };

    // The gaps between the outliers at a base width, in one pass over the values.
    // Stretches without outliers are passed over after one vectorisable test;
    // the others are walked without branches (whether a value is an outlier is
    // as good as random). The list's size only grows as the pass goes on, so the
    // pass gives up, with no result, once the list can no longer be smaller than
    // `limit` bytes.
    static std::optional<index_list_size> measure_index_list(const T* begin, const T* end, T lo, unsigned nbits,
                                                             size_t noutliers, size_t limit) {
        constexpr uint64_t CHUNK = 64;
        uint64_t next = 0;
        uint64_t gap_bits = 0;
        size_t varint = 0;
        size_t seen = 0;
        const auto count = static_cast<uint64_t>(end - begin);
        for (uint64_t chunk = 0; chunk < count; chunk += CHUNK) {
            const uint64_t chunk_end = std::min(count, chunk + CHUNK);
            U any = 0;
            for (uint64_t position = chunk; position < chunk_end; ++position) {
                any |= static_cast<U>(origin_codec<T>::encode(begin[position], lo) >> nbits);
            }
            if (any == 0) {
                continue;
            }
            for (uint64_t position = chunk; position < chunk_end; ++position) {
                const U high = static_cast<U>(origin_codec<T>::encode(begin[position], lo) >> nbits);
                const bool outlier = high != 0;
                const uint64_t keep = 0 - static_cast<uint64_t>(outlier);
                const uint64_t gap = position - next;
                gap_bits |= gap & keep;
                varint += varint_codec<uint64_t>::NBITS_SPACE[integer_traits<uint64_t>::usedcount(gap | 1)] & keep;
                seen += outlier;
                next = outlier ? position + 1 : next;
            }
            const unsigned width = std::max(1u, integer_traits<uint64_t>::usedcount(gap_bits));
            const size_t least = std::min(bitpck_codec<uint64_t>::space(noutliers, width), varint + (noutliers - seen));
            if (least >= limit) {
                return std::nullopt;
            }
        }
        return index_list_size{std::max(1u, integer_traits<uint64_t>::usedcount(gap_bits)), varint};
    }

    template <typename L>
    static detail::encoding_descriptor<L> list_desc(bool packed, size_t dataspace, unsigned nbits) {
        if (packed) {
            return {encoding_t::bitpck, dataspace, 0, 0, nbits};
        }
        return {encoding_t::varint, dataspace, 0, 0, 0};
    }
};

}  // namespace oroch
