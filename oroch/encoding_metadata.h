// The metadata record of an encoded run: the encoding byte, then the fields of
// the chosen encoding (origin, width, outlier lists of patched bit packing).
// The reader checks every byte against the end of its input and the width of T.
// A plain value; not shared between threads while it is filled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "oroch/decode_error.h"
#include "oroch/encoding.h"
#include "oroch/integer_traits.h"
#include "oroch/varint_codec.h"
#include "oroch/zigzag_codec.h"

namespace oroch {

static_assert(sizeof(size_t) == sizeof(uint64_t), "outlier counts are read as 64-bit numbers");

template <codec_integer T>
struct encoding_metadata {
    using U = typename integer_traits<T>::unsigned_type;
    static constexpr unsigned NBITS = integer_traits<T>::NBITS;

    // The chosen encoding of the values; for bitpfr its sizes are the record's totals.
    detail::encoding_descriptor<T> value_desc;
    // Number of patched values of bitpfr.
    size_t noutliers = 0;
    // Encoding of the outlier position gaps of bitpfr: bitpck or varint.
    detail::encoding_descriptor<uint64_t> outlier_index_desc;
    // Encoding of the outlier high parts of bitpfr: bitpck or varint.
    detail::encoding_descriptor<U> outlier_value_desc;

    size_t metaspace() const { return value_desc.metaspace; }
    size_t dataspace() const { return value_desc.dataspace; }

    void clear() { *this = encoding_metadata{}; }

    // Writes the encoding byte and 'metaspace()' bytes of metadata.
    void encode(std::byte*& dst) const {
        *dst++ = static_cast<std::byte>(value_desc.encoding);
        switch (value_desc.encoding) {
            case encoding_t::naught:
            case encoding_t::varfor:
                write_origin(dst);
                break;
            case encoding_t::bitpck:
                *dst++ = static_cast<std::byte>(value_desc.nbits);
                break;
            case encoding_t::bitfor:
                write_origin(dst);
                *dst++ = static_cast<std::byte>(value_desc.nbits);
                break;
            case encoding_t::bitpfr:
                write_origin(dst);
                *dst++ = static_cast<std::byte>(value_desc.nbits);
                varint_codec<uint64_t>::encode(dst, noutliers);
                *dst++ = static_cast<std::byte>(list_byte(outlier_index_desc));
                *dst++ = static_cast<std::byte>(list_byte(outlier_value_desc));
                break;
            case encoding_t::normal:
            case encoding_t::varint:
                break;
        }
    }

    // Reads a record written by `encode` from [src, end) and advances src; the
    // data size stays 0 until the values are decoded.
    void decode(const std::byte*& src, const std::byte* end) {
        clear();
        const uint8_t code = read_byte(src, end);
        if (code > LAST_ENCODING) {
            decode_error("unknown encoding byte " + std::to_string(code));
        }
        value_desc.encoding = static_cast<encoding_t>(code);
        const std::byte* const start = src;
        switch (value_desc.encoding) {
            case encoding_t::naught:
            case encoding_t::varfor:
                read_origin(src, end);
                break;
            case encoding_t::bitpck:
                value_desc.nbits = read_width(src, end, NBITS);
                break;
            case encoding_t::bitfor:
                read_origin(src, end);
                value_desc.nbits = read_width(src, end, NBITS);
                break;
            case encoding_t::bitpfr:
                read_origin(src, end);
                value_desc.nbits = read_width(src, end, NBITS - 1);
                noutliers = varint_codec<uint64_t>::decode(src, end);
                read_list(src, end, outlier_index_desc, 64, "outlier index");
                read_list(src, end, outlier_value_desc, static_cast<unsigned>(NBITS - value_desc.nbits),
                          "outlier value");
                break;
            case encoding_t::normal:
            case encoding_t::varint:
                break;
        }
        // Every field is read in its shortest form, so this is the size the writer stated.
        value_desc.metaspace = static_cast<size_t>(src - start);
    }

private:
    template <typename D>
    static size_t list_byte(const D& desc) {
        return desc.encoding == encoding_t::bitpck ? desc.nbits : 0;
    }

    void write_origin(std::byte*& dst) const { varint_codec<T>::encode(dst, zigzag_codec<T>::encode(value_desc.origin)); }

    static uint8_t read_byte(const std::byte*& src, const std::byte* end) {
        if (src == end) {
            decode_error("metadata runs past the end of the data");
        }
        return static_cast<uint8_t>(*src++);
    }

    void read_origin(const std::byte*& src, const std::byte* end) {
        value_desc.origin = zigzag_codec<T>::decode(varint_codec<T>::decode(src, end));
    }

    static size_t read_width(const std::byte*& src, const std::byte* end, unsigned limit) {
        const uint8_t nbits = read_byte(src, end);
        if (nbits == 0 || nbits > limit) {
            decode_error("bit width " + std::to_string(nbits) + " outside 1.." + std::to_string(limit));
        }
        return nbits;
    }

    // A list byte: 0 for variable-length integers, else the packing width.
    template <typename D>
    static void read_list(const std::byte*& src, const std::byte* end, D& desc, unsigned limit, const char* what) {
        const uint8_t nbits = read_byte(src, end);
        if (nbits > limit) {
            decode_error(std::string(what) + " width " + std::to_string(nbits) + " above " + std::to_string(limit));
        }
        desc.encoding = nbits == 0 ? encoding_t::varint : encoding_t::bitpck;
        desc.nbits = nbits;
    }
};

}  // namespace oroch
