// Test helpers: engine-encoded values of every ordered type, made from value
// structures and big numbers, and random ones for the property tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/types.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"
#include "storage/tuple_marshal.h"

namespace velmora::test {

using bytes = std::vector<std::byte>;

// The buffer gets its full size first because marshal writes through a raw pointer. T needs an
// ENCODED_SIZE, so types of variable length have their own helpers below.
template <typename T>
bytes enc(const T& value) {
    bytes out(storage::ENCODED_SIZE<T>);
    storage::marshal(out.data(), value);
    return out;
}

// The length depends on the value, so it is asked from the number before the bytes are stored.
inline bytes enc_number(const std::string& text) {
    const corvane::big_integer value(text);
    bytes out(value.byte_size());
    value.store_bytes(out.data());
    return out;
}

// Magnitude `unscaled` (decimal text) at `scale`, with its scale kept.
inline bytes enc_decimal(const std::string& unscaled, std::int16_t scale) {
    // The value is unscaled divided by 10^scale: "15" at scale 1 and "150" at scale 2 are both
    // 1.5. Keeping the scale lets tests build equal values in different encodings.
    const corvane::big_decimal value(corvane::big_integer(unscaled), scale);
    bytes out(value.byte_size());
    value.store_bytes(out.data());
    return out;
}

// Copies just the characters, with no terminator or length, so an empty text gives an empty
// vector.
inline bytes enc_text(const std::string& text) { return bytes(reinterpret_cast<const std::byte*>(text.data()),
                                                              reinterpret_cast<const std::byte*>(text.data()) + text.size()); }

// Random engine values of one type; small ranges so that equal values occur.
class random_engine_values {
public:
    // Equal seeds repeat the same values within one build. The standard leaves the algorithm of
    // the distribution open, so another library may produce others.
    explicit random_engine_values(std::uint64_t seed) : rng(seed) {}

    // Both ends are included, and lo must not be greater than hi.
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    }

    bytes make(corvane_type type) {
        using corvane::corvane_type;
        switch (type) {
            // The bytes 1, 2 and 3 all mean true, so equal values with different bytes occur.
            case corvane_type::BOOLEAN: return bytes{static_cast<std::byte>(between(0, 3))};
            case corvane_type::INT8: return enc(static_cast<std::int8_t>(between(INT8_MIN, INT8_MAX)));
            case corvane_type::INT16: return enc(static_cast<std::int16_t>(between(-4, 4) * 8000));
            case corvane_type::INT32: return enc(static_cast<std::int32_t>(between(-4, 4) * 500000000));
            // The factors are chosen to stay in range: 4 * (INT64_MAX / 4) is just below
            // INT64_MAX, as 4 * 8000 = 32000 fits 16 bits and 4 * 500000000 fits 32 bits above.
            case corvane_type::INT64: return enc(between(-4, 4) * (INT64_MAX / 4));
            case corvane_type::FLOAT: return enc(static_cast<float>(pick_floating()));
            case corvane_type::DOUBLE: return enc(pick_floating());
            case corvane_type::DATE: return enc(date());
            case corvane_type::TIME: return enc(time());
            // The order in which the two arguments are evaluated is unspecified, so compilers may
            // draw them differently from one seed.
            case corvane_type::DATETIME: return enc(corvane::corvane_date_time(date(), time()));
            case corvane_type::TIMESTAMP:
                return enc(corvane::corvane_timestamp(between(-2, 2), static_cast<std::int32_t>(between(-1, 1))));
            case corvane_type::DURATION:
                return enc(corvane::corvane_duration(between(-2, 2), static_cast<std::int32_t>(between(-1, 1))));
            case corvane_type::UUID: return enc(corvane::uuid(between(-1, 1), between(-1, 1)));
            case corvane_type::PERIOD:
                return enc(corvane::corvane_period(static_cast<std::int32_t>(between(-1, 1)),
                                                   static_cast<std::int32_t>(between(-1, 1)),
                                                   static_cast<std::int32_t>(between(-1, 1))));
            case corvane_type::BITMASK:
            case corvane_type::STRING:
            case corvane_type::BYTE_ARRAY: {
                bytes out(static_cast<std::size_t>(between(0, 3)));
                for (std::byte& b : out) {
                    // Gives 0x00, 0x7F or 0xFE. The last has its top bit set, so signed and
                    // unsigned byte comparisons would disagree.
                    b = static_cast<std::byte>(between(0, 2) * 0x7F);
                }
                return out;
            }
            case corvane_type::NUMBER: return enc_number(std::to_string(between(-300, 300)));
            case corvane_type::DECIMAL:
                // Multiples of ten make equal values meet at different scales: 10 at scale 0
                // equals 100 at scale 1.
                return enc_decimal(std::to_string(between(-30, 30) * 10), static_cast<std::int16_t>(between(0, 2)));
            // A type without a case yields empty bytes, not an error.
            default: return {};
        }
    }

private:
    double pick_floating() {
        // Each finite choice is exact as a float too, so the narrowing for FLOAT does not change
        // it.
        static const double CHOICES[] = {-std::numeric_limits<double>::infinity(), -1.5, -0.0, 0.0, 0.25, 1.5,
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         -std::numeric_limits<double>::quiet_NaN()};
        return CHOICES[between(0, std::size(CHOICES) - 1)];
    }

    corvane::corvane_date date() {
        return corvane::corvane_date(static_cast<std::int32_t>(between(-2, 1)), static_cast<std::int8_t>(between(1, 2)),
                                     static_cast<std::int8_t>(between(1, 2)));
    }

    corvane::corvane_time time() {
        return corvane::corvane_time(static_cast<std::int8_t>(between(0, 1)), static_cast<std::int8_t>(between(0, 1)),
                                     static_cast<std::int8_t>(between(0, 1)),
                                     static_cast<std::int32_t>(between(0, 1) * 999999999));
    }

    // Each draw advances this state, so an added or removed draw changes all later values of the
    // same seed.
    std::mt19937_64 rng;
};

// Every type with an order.
inline const std::vector<corvane_type>& ordered_types() {
    using corvane::corvane_type;
    // A type added here also needs a case in random_engine_values::make. Tests pick from this list
    // by random index, so changing its order changes what a given seed tests.
    static const std::vector<corvane_type> TYPES = {
        corvane_type::BOOLEAN, corvane_type::INT8,     corvane_type::INT16,     corvane_type::INT32,
        corvane_type::INT64,   corvane_type::FLOAT,    corvane_type::DOUBLE,    corvane_type::DECIMAL,
        corvane_type::DATE,    corvane_type::TIME,     corvane_type::DATETIME,  corvane_type::TIMESTAMP,
        corvane_type::UUID,    corvane_type::BITMASK,  corvane_type::STRING,    corvane_type::BYTE_ARRAY,
        corvane_type::PERIOD,  corvane_type::DURATION, corvane_type::NUMBER,
    };
    return TYPES;
}

}  // namespace velmora::test
