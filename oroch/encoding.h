// The seven encodings of a run of integers and the descriptor of one choice:
// which encoding, its closed-form sizes and its parameters. A descriptor is a
// plain value; not shared between threads while it is filled in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oroch {

enum class encoding_t : uint8_t {
    naught = 0,  // all values equal the origin; no data
    normal = 1,  // the values as they are
    varint = 2,  // zigzag codes as variable-length integers
    varfor = 3,  // distances above the origin as variable-length integers
    bitpck = 4,  // zigzag codes bit-packed
    bitfor = 5,  // distances above the origin bit-packed
    bitpfr = 6,  // patched bit packing of distances above the origin
};

inline constexpr uint8_t LAST_ENCODING = static_cast<uint8_t>(encoding_t::bitpfr);

namespace detail {

template <typename T>
struct encoding_descriptor {
    encoding_t encoding = encoding_t::normal;
    // Bytes of encoded values.
    size_t dataspace = 0;
    // Bytes of metadata, the encoding byte not counted.
    size_t metaspace = 0;
    // Reference value of naught, varfor, bitfor and bitpfr.
    T origin = 0;
    // Packing width of bitpck, bitfor and bitpfr.
    size_t nbits = 0;

    void clear() { *this = encoding_descriptor{}; }

    size_t cost() const { return dataspace + metaspace; }
};

}  // namespace detail

}  // namespace oroch
