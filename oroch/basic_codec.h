// The six basic encodings of a run (naught, normal, varint, varfor, bitpck,
// bitfor): the choice among them from closed-form sizes, and their encoding and
// checked decoding. Patched bit packing has its own codec and is refused here.
// Stateless; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "oroch/bitfor_codec.h"
#include "oroch/bitpck_codec.h"
#include "oroch/encoding.h"
#include "oroch/integer_stats.h"
#include "oroch/integer_traits.h"
#include "oroch/naught_codec.h"
#include "oroch/normal_codec.h"
#include "oroch/origin_codec.h"
#include "oroch/varint_codec.h"
#include "oroch/zigzag_codec.h"

namespace oroch {

template <codec_integer T>
struct basic_codec {
    using U = typename integer_traits<T>::unsigned_type;
    using descriptor = detail::encoding_descriptor<T>;
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;

    // Takes the candidate only when it is strictly cheaper, so on a tie the earlier one stays.
    static void compare(descriptor& desc, encoding_t encoding, size_t metaspace, size_t dataspace, T origin,
                        size_t nbits) {
        if (metaspace + dataspace < desc.cost()) {
            desc = descriptor{encoding, dataspace, metaspace, origin, nbits};
        }
    }

    // Chooses among normal, bitpck, bitfor, varint and varfor, in that order, for
    // the run [begin, end) whose statistics `stats` holds. The run must hold two
    // distinct values (an empty run is normal and an equal one naught, decided
    // before): such a run has no packing width. Misuse is std::logic_error.
    static void select_basic(descriptor& desc, const integer_stats<T>& stats, const T* begin, const T* end) {
        if (stats.minvalue_ == stats.maxvalue_) {
            throw std::logic_error("no basic choice for a run without two distinct values");
        }
        const size_t count = stats.nvalues_;
        const T lo = stats.minvalue_;
        desc = descriptor{encoding_t::normal, normal_codec<T>::space(count), 0, 0, 0};

        const U top_code = std::max(zigzag_codec<T>::encode(lo), zigzag_codec<T>::encode(stats.maxvalue_));
        const unsigned pck_nbits = integer_traits<T>::usedcount(top_code);
        compare(desc, encoding_t::bitpck, 1, bitpck_codec<T>::space(count, pck_nbits), 0, pck_nbits);

        const size_t origin_space = varint_codec<T>::value_space(zigzag_codec<T>::encode(lo));
        const unsigned for_nbits = integer_traits<T>::usedcount(origin_codec<T>::encode(stats.maxvalue_, lo));
        compare(desc, encoding_t::bitfor, origin_space + 1, bitpck_codec<T>::space(count, for_nbits), lo, for_nbits);

        // varint decides the choice only when it is strictly cheaper than the choice
        // so far and not dearer than varfor, which would replace it only when
        // strictly cheaper. Every value takes at least the bytes of the one nearest
        // to zero, so the pass over the values stops once that bound rules it out.
        const size_t varfor_space = integer_stats<T>::varint_space(stats.histogram_);
        const size_t limit = std::min(desc.cost() - 1, origin_space + varfor_space);
        const T nearest = stats.maxvalue_ < 0 ? stats.maxvalue_ : (lo > 0 ? lo : T{0});
        const size_t least = varint_codec<T>::value_space(zigzag_codec<T>::encode(nearest));
        if (const auto varint_space = measure_varint(begin, end, least, limit)) {
            compare(desc, encoding_t::varint, 0, *varint_space, 0, 0);
        }
        compare(desc, encoding_t::varfor, origin_space, varfor_space, lo, 0);
    }

    // Writes the data of a basic encoding at dst and advances it by its dataspace;
    // desc was chosen for these very values (its width fits them all) and dst has
    // room for its dataspace.
    static void encode_basic(std::byte*& dst, const T* begin, const T* end, const descriptor& desc) {
        const auto nbits = static_cast<unsigned>(desc.nbits);
        switch (desc.encoding) {
            case encoding_t::naught:
                return;
            case encoding_t::normal:
                return normal_codec<T>::encode(dst, begin, end);
            case encoding_t::varint:
                for (const T* p = begin; p != end; ++p) {
                    varint_codec<T>::encode(dst, zigzag_codec<T>::encode(*p));
                }
                return;
            case encoding_t::varfor:
                for (const T* p = begin; p != end; ++p) {
                    varint_codec<T>::encode(dst, origin_codec<T>::encode(*p, desc.origin));
                }
                return;
            case encoding_t::bitpck:
                return bitpck_codec<T>::encode(dst, begin, end, nbits);
            case encoding_t::bitfor:
                return bitfor_codec<T>::encode(dst, begin, end, desc.origin, nbits);
            case encoding_t::bitpfr:
                break;
        }
        throw std::logic_error("not a basic encoding");
    }

    // Fills [dst, end) from the data in [src, src_end) and advances src past it.
    static void decode_basic(T* dst, T* end, const std::byte*& src, const std::byte* src_end,
                             const descriptor& desc) {
        switch (desc.encoding) {
            case encoding_t::naught:
                return naught_codec<T>::decode(dst, end, desc.origin);
            case encoding_t::normal:
                return normal_codec<T>::decode(dst, end, src, src_end);
            case encoding_t::varint:
                for (T* p = dst; p != end; ++p) {
                    *p = zigzag_codec<T>::decode(varint_codec<T>::decode(src, src_end));
                }
                return;
            case encoding_t::varfor:
                for (T* p = dst; p != end; ++p) {
                    *p = origin_codec<T>::decode(varint_codec<T>::decode(src, src_end), desc.origin);
                }
                return;
            case encoding_t::bitpck:
                return bitpck_codec<T>::decode(dst, end, src, src_end, desc.nbits);
            case encoding_t::bitfor:
                return bitfor_codec<T>::decode(dst, end, src, src_end, desc.origin, desc.nbits);
            case encoding_t::bitpfr:
                break;
        }
        throw std::logic_error("not a basic encoding");
    }

private:
    // The bytes of the run's zigzag codes as variable-length integers, or nothing
    // once they are sure to exceed `limit`, each value taking at least `least`.
    static std::optional<size_t> measure_varint(const T* begin, const T* end, size_t least, size_t limit) {
        constexpr std::ptrdiff_t CHUNK = 256;
        size_t bytes = 0;
        for (const T* chunk = begin; chunk != end;) {
            const T* const chunk_end = end - chunk > CHUNK ? chunk + CHUNK : end;
            if (bytes + static_cast<size_t>(end - chunk) * least > limit) {
                return std::nullopt;
            }
            for (; chunk != chunk_end; ++chunk) {
                bytes += varint_codec<T>::NBITS_SPACE[integer_traits<T>::usedcount(
                    static_cast<U>(zigzag_codec<T>::encode(*chunk) | 1u))];
            }
        }
        return bytes;
    }
};

}  // namespace oroch
