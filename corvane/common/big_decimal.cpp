/*
 * Implements decimal arithmetic on a big integer paired with a power-of-ten scale. Addition and
 * subtraction work on copies brought to one scale, while multiplication and division settle and
 * range-check the result scale before they compute the magnitude. Comparison tries sign, equal
 * scales and decimal exponent before it resorts to a division. Strings and doubles both go through
 * the stream parser, which gathers digits and scale separately. Arithmetic results are built in
 * locals and handed to the target last, which is what lets a target be an operand.
 */
#include "corvane/common/big_decimal.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace corvane {

namespace {

// Scales are 16-bit; one that does not fit is refused rather than wrapped.
std::int16_t checked_scale(std::int64_t scale) {
    if (scale < std::numeric_limits<std::int16_t>::min() || scale > std::numeric_limits<std::int16_t>::max()) {
        detail::check(MBEDTLS_ERR_MPI_NOT_ACCEPTABLE);
    }
    return static_cast<std::int16_t>(scale);
}

// magnitude * 10^(-shift) for shift <= 0, magnitude / 10^shift truncated otherwise.
big_integer shift_decimal(const big_integer& magnitude, std::int32_t shift) {
    big_integer factor;
    big_integer::get_power_of_ten(shift < 0 ? -shift : shift, factor);
    big_integer res;
    if (shift < 0) {
        magnitude.multiply(factor, res);
    } else {
        magnitude.divide(factor, res);
    }
    return res;
}

// Copies of both operands at the larger of their scales.
std::pair<big_decimal, big_decimal> at_common_scale(const big_decimal& a, const big_decimal& b) {
    // Taking the larger scale means both conversions multiply or copy, so no digit is lost: 1.5
    // and 0.25 become 150 and 25 at scale 2.
    const std::int16_t scale = std::max(a.get_scale(), b.get_scale());
    std::pair<big_decimal, big_decimal> result;
    a.set_scale(scale, result.first);
    b.set_scale(scale, result.second);
    return result;
}

int sign_of(const big_integer& value) { return value.is_zero() ? 0 : value.is_negative() ? -1 : 1; }

}  // namespace

big_decimal::big_decimal(big_integer unscaled, std::int16_t scale) : m_scale(scale), m_magnitude(std::move(unscaled)) {}

big_decimal::big_decimal(const std::byte* data, std::size_t size) {
    if (size < 2) {
        return;
    }
    const auto low = std::to_integer<std::uint16_t>(data[0]);
    const auto high = std::to_integer<std::uint16_t>(data[1]);
    // The magnitude starts after the two scale bytes: 02 00 7B reads as scale 2 and magnitude 123,
    // which is 1.23.
    big_integer magnitude(data + 2, size - 2);
    m_scale = static_cast<std::int16_t>(low | high << 8);
    swap(m_magnitude, magnitude);
}

void big_decimal::assign_int64(std::int64_t value) {
    m_magnitude.assign_int64(value);
    m_scale = 0;
}

void big_decimal::assign_uint64(std::uint64_t value) {
    m_magnitude.assign_uint64(value);
    m_scale = 0;
}

void big_decimal::assign_string(const char* text, int len) {
    std::istringstream in(std::string(text, static_cast<std::size_t>(std::max(len, 0))));
    // Parsing into a local keeps the old value of this object when the conversion throws.
    big_decimal value;
    in >> value;
    *this = std::move(value);
}

void big_decimal::assign_double(double x) {
    if (!std::isfinite(x)) {
        detail::check(MBEDTLS_ERR_MPI_BAD_INPUT_DATA);
    }
    std::ostringstream out;
    // The shortest form at this precision sets the scale: 0.1 prints as "0.1" and gets scale 1,
    // while 1e20 prints as "1e+20" and gets scale -20 from the parser's exponent branch.
    out.precision(16);
    out << x;
    const std::string text = out.str();
    assign_string(text.data(), static_cast<int>(text.size()));
}

void big_decimal::store_bytes(std::byte* out) const {
    // Going through the unsigned type gives a negative scale its two's-complement bits, so -1 is
    // stored as FF FF and the byte constructor reads it back.
    const auto scale = static_cast<std::uint16_t>(m_scale);
    out[0] = static_cast<std::byte>(scale & 0xFF);
    out[1] = static_cast<std::byte>(scale >> 8);
    m_magnitude.store_bytes(out + 2);
}

void big_decimal::set_scale(std::int16_t new_scale, big_decimal& res) const {
    if (new_scale == m_scale) {
        if (&res != this) {
            res = *this;
        }
        return;
    }
    // The shift is old scale minus new: 1.59 taken to scale 1 divides 159 by 10 and gives 1.5, and
    // taken to scale 4 it multiplies by 100 and gives 1.5900. The local is needed because res may
    // be this object.
    big_integer magnitude = shift_decimal(m_magnitude, std::int32_t{m_scale} - new_scale);
    swap(res.m_magnitude, magnitude);
    res.m_scale = new_scale;
}

int big_decimal::compare(const big_decimal& other) const {
    const int sign = sign_of(m_magnitude);
    const int other_sign = sign_of(other.m_magnitude);
    if (sign != other_sign) {
        return sign < other_sign ? -1 : 1;
    }
    // Both signs are equal here, so both values are zero, and zeros are equal at any scale.
    if (sign == 0) {
        return 0;
    }
    if (m_scale == other.m_scale) {
        return m_magnitude.compare(other.m_magnitude);
    }
    // With p digits, |value| lies in [10^(p - scale - 1), 10^(p - scale)), so
    // different exponents p - scale decide without touching the magnitudes.
    const std::int32_t exponent = get_precision() - m_scale;
    // For example, 12.5 has 3 digits and scale 1, exponent 2, while 9.99 has exponent 1, so 12.5
    // is larger. The factor sign reverses the answer for two negative values.
    const std::int32_t other_exponent = other.get_precision() - other.m_scale;
    if (exponent != other_exponent) {
        return (exponent < other_exponent ? -1 : 1) * sign;
    }
    // Equal exponents: the value with the larger scale has the more digits. Rather
    // than scale the shorter one up (which may leave the size cap), split the longer
    // one at the scale gap: long = high * 10^gap + low, and short <> long follows
    // from short <> high, and low when they are equal.
    const bool this_longer = m_scale > other.m_scale;
    const big_decimal& longer = this_longer ? *this : other;
    const big_decimal& shorter = this_longer ? other : *this;
    big_integer factor;
    // Comparing 1.5 with 1.57 divides 157 by 10^1, giving high 15 and low 7. The high part ties
    // with 15, and the nonzero low part makes the shorter value the smaller one; for -1.5 and
    // -1.57 it is the larger one, hence -sign.
    big_integer::get_power_of_ten(longer.m_scale - shorter.m_scale, factor);
    big_integer high;
    big_integer low;
    longer.m_magnitude.divide(factor, high, low);
    int shorter_vs_longer = shorter.m_magnitude.compare(high);
    if (shorter_vs_longer == 0 && !low.is_zero()) {
        shorter_vs_longer = -sign;
    }
    // The result so far is shorter against longer, so it is negated when this object is the longer
    // one.
    return this_longer ? -shorter_vs_longer : shorter_vs_longer;
}

void big_decimal::add(const big_decimal& other, big_decimal& res) const {
    auto [left, right] = at_common_scale(*this, other);
    // Only the scaled copy is overwritten, so res keeps its value if the addition throws.
    left.m_magnitude.add(right.m_magnitude, left.m_magnitude);
    res = std::move(left);
}

void big_decimal::subtract(const big_decimal& other, big_decimal& res) const {
    auto [left, right] = at_common_scale(*this, other);
    left.m_magnitude.subtract(right.m_magnitude, left.m_magnitude);
    res = std::move(left);
}

void big_decimal::multiply(const big_decimal& other, big_decimal& res) const {
    // Scales add up when magnitudes multiply: 1.5 times 0.25 is 15 times 25, or 375 at scale 3.
    // The sum is formed in 64 bits so that the range check sees the true value.
    const std::int16_t scale = checked_scale(std::int64_t{m_scale} + other.m_scale);
    big_integer magnitude;
    m_magnitude.multiply(other.m_magnitude, magnitude);
    swap(res.m_magnitude, magnitude);
    res.m_scale = scale;
}

void big_decimal::divide(const big_decimal& other, big_decimal& res) const {
    if (other.is_zero()) {
        detail::check(MBEDTLS_ERR_MPI_DIVISION_BY_ZERO);
    }
    // A precision is at least 1, so this scale exceeds the dividend's own by 2 or more and
    // rescaling the dividend never truncates it.
    const std::int16_t scale =
        checked_scale(std::max<std::int64_t>(std::int64_t{m_scale} + other.get_precision() + 1, 6));
    big_decimal dividend;
    set_scale(scale, dividend);
    big_integer quotient;
    // Dividing 1 by 0.4 uses scale 6: 1000000 / 4 gives 250000, which has scale 5. The step below
    // multiplies by 10, giving 2500000 at scale 6, or 2.500000.
    dividend.m_magnitude.divide(other.m_magnitude, quotient);
    // The quotient has scale (scale - divisor's scale); bring it back to scale.
    big_integer magnitude = shift_decimal(quotient, -std::int32_t{other.m_scale});
    swap(res.m_magnitude, magnitude);
    res.m_scale = scale;
}

std::ostream& operator<<(std::ostream& os, const big_decimal& value) {
    if (value.is_zero()) {
        return os << '0';
    }
    std::string text = value.get_unscaled_value().to_string();
    const std::int32_t scale = value.get_scale();
    if (scale < 0) {
        // A negative scale prints as trailing zeros, not as an exponent: 12 at scale -3 becomes
        // 12000.
        text.append(static_cast<std::size_t>(-scale), '0');
    } else if (scale > 0) {
        const std::size_t sign = value.is_negative() ? 1 : 0;
        const auto digits = text.size() - sign;
        // One digit more than the scale guarantees a digit before the point. For -5 at scale 2,
        // two zeros go in after the sign, giving -005, and the point then makes it -0.05.
        const auto wanted = static_cast<std::size_t>(scale) + 1;
        if (digits < wanted) {
            text.insert(sign, wanted - digits, '0');
        }
        text.insert(text.size() - static_cast<std::size_t>(scale), 1, '.');
    }
    return os << text;
}

std::istream& operator>>(std::istream& is, big_decimal& value) {
    // The target is cleared first, so it holds zero if a later step throws.
    value = big_decimal();
    std::string text;
    bool point = false;
    std::int64_t scale = 0;
    while (is.good()) {
        const auto c = is.peek();
        if (c == std::istream::traits_type::eof()) {
            break;
        }
        // The first point is dropped from the text and only switches on the counting: "-12.50"
        // leaves "-1250" with scale 2.
        if (c == '.' && !point) {
            point = true;
            is.get();
            continue;
        }
        // A second point is kept so that the conversion reports it.
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
            break;
        }
        text.push_back(static_cast<char>(is.get()));
        if (point) {
            ++scale;
        }
    }
    if (is.good() && (is.peek() == 'E' || is.peek() == 'e')) {
        is.get();
        std::int32_t exponent = 0;
        if (!(is >> exponent)) {
            detail::check(MBEDTLS_ERR_MPI_INVALID_CHARACTER);
        }
        // An exponent lowers the scale: 1.5E3 has text "15" and scale 1 - 3 = -2, which is 1500.
        // The 64-bit scale holds any 32-bit exponent until checked_scale runs.
        scale -= exponent;
    }
    big_integer magnitude;
    magnitude.assign_string(text);
    value = big_decimal(std::move(magnitude), checked_scale(scale));
    return is;
}

}  // namespace corvane
