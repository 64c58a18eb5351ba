// corvane::big_decimal: the DECIMAL value, magnitude x 10^(-scale) with a 16-bit
// scale that is kept as given (1.5 and 1.50 are different forms of equal values).
// Zero is never negative. Not thread-safe; distinct objects may be used from distinct threads.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include <fmt/ostream.h>

#include "corvane/common/big_integer.h"

namespace corvane {

class big_decimal {
public:
    // The longest byte form that can be read: the scale and the longest magnitude.
    static constexpr std::size_t MAX_BYTE_SIZE = 2 + big_integer::MAX_BYTE_SIZE;

    big_decimal() = default;

    template <std::integral T>
        requires(!std::same_as<T, bool>)
    explicit big_decimal(T value) : m_magnitude(value) {}

    big_decimal(big_integer unscaled, std::int16_t scale);

    // The byte form: the scale as 16-bit little-endian, then the magnitude's
    // two's-complement bytes. Fewer than 2 bytes read as zero with scale 0.
    big_decimal(const std::byte* data, std::size_t size);

    void assign_int64(std::int64_t value);
    void assign_uint64(std::uint64_t value);
    // Parses as stream input does.
    void assign_string(const char* text, int len);
    // The value printed with 16 significant digits; NaN and infinities throw.
    void assign_double(double x);

    std::int16_t get_scale() const noexcept { return m_scale; }
    const big_integer& get_unscaled_value() const noexcept { return m_magnitude; }
    std::int32_t get_precision() const { return m_magnitude.get_precision(); }
    bool is_zero() const noexcept { return m_magnitude.is_zero(); }
    bool is_negative() const noexcept { return m_magnitude.is_negative(); }
    bool is_positive() const noexcept { return m_magnitude.is_positive(); }  // above zero
    std::uint32_t byte_size() const noexcept { return 2 + m_magnitude.byte_size(); }
    // Writes exactly byte_size() bytes.
    void store_bytes(std::byte* out) const;

    // res gets this value at new_scale: multiplied exactly or divided with
    // truncation toward zero. res may be this object.
    void set_scale(std::int16_t new_scale, big_decimal& res) const;

    // -1, 0 or 1 by numeric value, whatever the scales.
    int compare(const big_decimal& other) const;

    // The result may be one of the operands; on failure it keeps its old value.
    // A result scale outside the 16-bit range throws.
    void add(const big_decimal& other, big_decimal& res) const;
    void subtract(const big_decimal& other, big_decimal& res) const;
    void multiply(const big_decimal& other, big_decimal& res) const;
    // Truncated quotient at scale max(scale + precision of the divisor + 1, 6).
    void divide(const big_decimal& other, big_decimal& res) const;
    void negate() { m_magnitude.negate(); }

private:
    std::int16_t m_scale{0};
    big_integer m_magnitude;
};

std::ostream& operator<<(std::ostream& os, const big_decimal& value);
std::istream& operator>>(std::istream& is, big_decimal& value);

}  // namespace corvane

template <>
struct fmt::formatter<corvane::big_decimal> : fmt::ostream_formatter {};
