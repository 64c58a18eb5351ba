// Binary tuple elements of every value type for a row number x, as Java could
// send them: each type cycles through its edge values and through the widths
// its binary form allows (short integers, 4-byte doubles, the three TIME
// forms, escaped and empty byte strings), and NUMBER and DECIMAL through the
// edges of 64 and 128 bits, non-minimal forms, the largest value and scales
// that rescale past 128 bits. The same x always gives the same bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "corvane/common/big_integer.h"
#include "corvane/tuple/binary_tuple_builder.h"

namespace velmora::test::edge {

using bytes = std::vector<std::byte>;
using corvane::corvane_type;

inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

inline bytes hex(std::string_view text) {
    bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::byte>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// `n` bytes of `first` followed by `rest`.
inline bytes run(std::size_t n, std::uint8_t first, std::uint8_t rest) {
    bytes out(n, std::byte{rest});
    out[0] = std::byte{first};
    return out;
}

inline bytes le(std::uint64_t value, std::size_t width) {
    bytes out(width);
    for (std::size_t i = 0; i < width; ++i) {
        out[i] = static_cast<std::byte>(value >> (8 * i));
    }
    return out;
}

inline bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The smallest of the integer widths up to `max` that holds `value`, or `max`
// itself on odd rows: both forms are valid input.
inline bytes int_element(std::int64_t value, std::size_t max, std::uint64_t x) {
    std::size_t width = 1;
    while (width < max && (value < -(std::int64_t{1} << (8 * width - 1)) || value >= (std::int64_t{1} << (8 * width - 1)))) {
        width *= 2;
    }
    return le(static_cast<std::uint64_t>(value), x % 2 == 1 ? max : width);
}

// NUMBER byte forms at the edges of 64 and 128 bits, of minimal and longer
// forms, and of the largest values there are.
inline const std::vector<bytes>& number_edges() {
    static const std::vector<bytes> edges = {
        hex("00"), hex("01"), hex("ff"), hex("7f"), hex("0080"), hex("80"), hex("ff7f"), hex("00ff"), hex("0100"),
        hex("ff00"),
        hex("7fffffffffffffff"),    // INT64_MAX
        hex("8000000000000000"),    // INT64_MIN
        hex("008000000000000000"),  // 2^63
        hex("ff7fffffffffffffff"),  // -2^63 - 1
        hex("00ffffffffffffffff"),  // 2^64 - 1
        hex("010000000000000000"),  // 2^64
        hex("ff0000000000000000"),  // -2^64
        run(16, 0x7f, 0xff),        // the largest 128-bit value
        run(16, 0x80, 0x00),        // the smallest
        concat(hex("00"), run(16, 0x80, 0x00)),  // 2^127
        concat(hex("ff"), run(16, 0x7f, 0xff)),  // -2^127 - 1
        concat(hex("01"), run(16, 0x00, 0x00)),  // 2^128
        run(16, 0x7f, 0xfe),
        run(16, 0x80, 0x01),
        hex("000001"),                           // 1, not minimal
        hex("ffffff"),                           // -1, not minimal
        run(16, 0xff, 0xff),                     // -1 in 16 bytes
        concat(run(16, 0x00, 0x00), hex("01")),  // 1 in 17 bytes
        concat(run(19, 0xff, 0xff), hex("80")),  // -128 in 20 bytes
        concat(run(8, 0x00, 0x00), run(8, 0xff, 0xff)),  // 2^64 - 1 in 16 bytes
        run(40, 0x5a, 0xa5),
        run(40, 0xa5, 0x5a),
        run(corvane::big_integer::MAX_BYTE_SIZE, 0x7f, 0xff),  // the largest value there is
        run(corvane::big_integer::MAX_BYTE_SIZE, 0x80, 0x00),  // and the smallest
    };
    return edges;
}

// NUMBER byte forms: the edges by row, then sizes 1 to 24 of mixed bytes.
inline bytes number(std::uint64_t x) {
    const std::vector<bytes>& edges = number_edges();
    if (x % 3 != 0) {
        return edges[(x / 3) % edges.size()];
    }
    const std::size_t n = 1 + mix(x) % 24;
    bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::byte>(mix(x + i) >> 17);
    }
    return out;
}

inline bool is_huge(const bytes& number) { return number.size() > 64; }

// DECIMAL scales: small ones, gaps around 10^38 and the extremes.
inline const std::vector<std::int16_t>& decimal_scales() {
    static const std::vector<std::int16_t> scales = {0, 1, 2, 3, 5, 9, 18, 19, 38, 39, 40, -1, -3, -40, 32767, -32768};
    return scales;
}

inline bytes decimal_of(std::int16_t scale, const bytes& magnitude) {
    return concat(le(static_cast<std::uint16_t>(scale), 2), magnitude);
}

// DECIMAL: a 16-bit scale, then a NUMBER form; equal values at different
// scales (1.5 and 1.50, zeros) and scale gaps beyond 10^38 included.
inline bytes decimal(std::uint64_t x) {
    const std::vector<std::int16_t>& scales = decimal_scales();
    switch (x % 7) {
        case 0:
            return decimal_of(1, hex("0f"));  // 1.5
        case 1:
            return decimal_of(2, hex("0096"));  // 1.50
        case 2:
            return decimal_of(scales[x % scales.size()], hex("00"));  // zeros
        default: {
            bytes magnitude = number(x / 7);
            if (is_huge(magnitude) && (x / 7) % 32 != 1) {
                // Rare: rescaling the largest magnitude is slow.
                magnitude = hex("01");
            }
            return decimal_of(scales[(x / 7) % scales.size()], magnitude);
        }
    }
}

// A byte string of the variable-length types with its escape: empty values,
// values that start with 0x80, and now and then a long compressible one.
inline bytes varlen(std::uint64_t x) {
    const std::size_t n = x % 13 == 0 ? 3000 + x % 100 : x % 37;
    bytes value(n);
    for (std::size_t i = 0; i < n; ++i) {
        value[i] = static_cast<std::byte>(x % 13 == 0 ? 'a' + (i / 64) % 3 : mix(x * 31 + i) >> 40);
    }
    if (x % 5 == 0 && n > 0) {
        value[0] = std::byte{0x80};
    }
    return value.empty() || value[0] == std::byte{0x80} ? concat(hex("80"), value) : value;
}

inline bytes time_element(std::uint64_t x, std::uint64_t nanos) {
    const std::uint64_t hour = x % 24;
    const std::uint64_t minute = x % 60;
    const std::uint64_t second = (x / 7) % 60;
    switch (x % 3) {
        case 0:  // milliseconds
            return le((nanos / 1000000) % 1000 | second << 10 | minute << 16 | hour << 22, 4);
        case 1:  // microseconds
            return le((nanos / 1000) % 1000000 | second << 20 | minute << 26 | hour << 32, 5);
        default:
            return le(nanos % 1000000000 | second << 30 | minute << 36 | hour << 42, 6);
    }
}

inline bytes date_element(std::uint64_t x) {
    const std::uint64_t year = (mix(x) % 0x8000);  // the 15-bit field, negative years included
    return le(year << 9 | (1 + x % 12) << 5 | (1 + x % 28), 3);
}

// The binary element of `type` for row x; never empty, as empty is NULL.
inline bytes element(corvane_type type, std::uint64_t x) {
    const std::uint64_t r = mix(x);
    switch (type) {
        case corvane_type::BOOLEAN:
            return le(x % 3 == 0 ? 0 : (x % 3 == 1 ? 1 : 0x7e), 1);
        case corvane_type::INT8:
            return le(r, 1);
        case corvane_type::INT16: {
            static const std::int16_t edges[] = {0, -1, 127, -128, 128, INT16_MAX, INT16_MIN};
            return int_element(x % 2 == 0 ? edges[(x / 2) % 7] : static_cast<std::int16_t>(r), 2, x / 2);
        }
        case corvane_type::INT32: {
            static const std::int32_t edges[] = {0, -1, 32767, -32769, INT32_MAX, INT32_MIN, 200};
            return int_element(x % 2 == 0 ? edges[(x / 2) % 7] : static_cast<std::int32_t>(r >> (r % 32)), 4, x / 2);
        }
        case corvane_type::INT64: {
            static const std::int64_t edges[] = {0, -1, INT32_MIN, INT64_MAX, INT64_MIN, INT64_MIN + 1, 1LL << 40};
            return int_element(x % 2 == 0 ? edges[(x / 2) % 7] : static_cast<std::int64_t>(r >> (r % 64)), 8, x / 2);
        }
        case corvane_type::FLOAT: {
            static const float edges[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(), -1.5f,
                                          std::numeric_limits<float>::denorm_min()};
            const float f = x % 2 == 0 ? edges[(x / 2) % 6] : static_cast<float>(static_cast<std::int64_t>(r)) / 7.0f;
            return le(std::bit_cast<std::uint32_t>(f), 4);
        }
        case corvane_type::DOUBLE: {
            const double d = x % 4 == 0 ? -0.0 : static_cast<double>(static_cast<std::int64_t>(r)) / 3.0;
            if (x % 3 == 0) {
                return le(std::bit_cast<std::uint32_t>(static_cast<float>(d)), 4);
            }
            return le(std::bit_cast<std::uint64_t>(d), 8);
        }
        case corvane_type::DECIMAL:
            return decimal(x);
        case corvane_type::DATE:
            return date_element(x);
        case corvane_type::TIME:
            return time_element(x, r);
        case corvane_type::DATETIME:
            return concat(date_element(x), time_element(x, r));
        case corvane_type::TIMESTAMP:
        case corvane_type::DURATION:
            return x % 2 == 0 ? le(r, 8) : concat(le(r, 8), le(r % 1000000000, 4));
        case corvane_type::UUID:
            return concat(le(r, 8), le(mix(r), 8));
        case corvane_type::PERIOD: {
            const std::size_t width = std::size_t{1} << (x % 3);
            return concat(concat(le(r, width), le(r >> 16, width)), le(r >> 32, width));
        }
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
            return varlen(x);
        case corvane_type::NUMBER:
            return number(x);
        default:
            return {};
    }
}

// Builds a binary tuple from element bytes as they are; an empty one is NULL.
class raw_tuple_builder : public corvane::binary_tuple_builder {
public:
    using binary_tuple_builder::binary_tuple_builder;

    bytes build(const std::vector<bytes>& elements) {
        start();
        for (const bytes& e : elements) {
            claim(static_cast<tuple_size_t>(e.size()));
        }
        layout();
        for (const bytes& e : elements) {
            append_bytes(corvane::bytes_view(e.data(), e.size()));
        }
        return binary_tuple_builder::build();
    }
};

}  // namespace velmora::test::edge
