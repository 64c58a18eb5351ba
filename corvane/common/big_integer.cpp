/*
 * Implements the signed big integer on top of detail::mpi, which keeps a sign and a magnitude.
 * Two's complement appears only at the edges: the byte constructor and store_bytes convert the
 * whole value, and to_int64 converts its low 64 bits. bit_length determines byte_size, which in
 * turn fixes how many bytes store_bytes writes, so these three must change together. Decimal
 * precision is estimated from the bit count and settled by one division by a power of ten.
 */
#include "corvane/common/big_integer.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace corvane {

namespace {

// A read fails only when the magnitude is too large to hold.
void read_magnitude(detail::mpi& value, const std::uint8_t* data, std::size_t size, bool big_endian) {
    if (!value.read(data, size, big_endian)) {
        detail::check(MBEDTLS_ERR_MPI_ALLOC_FAILED);
    }
}

void assign_magnitude(detail::mpi& value, std::uint64_t magnitude, bool negative) {
    std::uint8_t bytes[8];
    // Filling from the last byte puts the most significant one first whatever the host's byte
    // order, matching the big-endian read below.
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(magnitude);
        magnitude >>= 8;
    }
    read_magnitude(value, bytes, sizeof(bytes), true);
    value.set_sign(negative ? detail::NEGATIVE : detail::POSITIVE);
}

// (b + 1) * log10(2) in fixed point with 31 fraction bits, rounded down: the
// number of decimal digits of a b-bit magnitude is this estimate or one more.
constexpr std::uint64_t LOG10_2_FIXED = 646456993;

}  // namespace

big_integer::big_integer(const std::byte* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    read_magnitude(m_mpi, bytes, size, true);
    if (size > 0 && (bytes[0] & 0x80) != 0) {
        // Two's complement: the unsigned reading minus 2^(8 * size).
        detail::mpi offset(1);
        // A set top bit marks a negative value: the single byte FF reads as 255, and subtracting
        // 2^8 gives -1.
        detail::check(mbedtls_mpi_shift_l(offset.pointer(), size * 8));
        m_mpi.subtract(offset);
    }
}

big_integer::big_integer(const std::int8_t* mag, int len, std::int8_t sign, bool big_endian) {
    if (len < 0) {
        detail::check(MBEDTLS_ERR_MPI_BAD_INPUT_DATA);
    }
    read_magnitude(m_mpi, reinterpret_cast<const std::uint8_t*>(mag), static_cast<std::size_t>(len), big_endian);
    if (sign < 0) {
        m_mpi.make_negative();
    }
}

void big_integer::assign_int64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    // Negating the unsigned bits avoids signed overflow for the smallest int64, whose magnitude
    // 2^63 does not fit the signed type.
    assign_magnitude(m_mpi, value < 0 ? 0 - bits : bits, value < 0);
}

void big_integer::assign_uint64(std::uint64_t value) { assign_magnitude(m_mpi, value, false); }

void big_integer::assign_string(const std::string& text) { assign_string(text.data(), text.size()); }

void big_integer::assign_string(const char* text, std::size_t len) {
    // The library reads up to a terminating zero; an embedded one is not a digit.
    if (len > 0 && std::memchr(text, '\0', len) != nullptr) {
        detail::check(MBEDTLS_ERR_MPI_INVALID_CHARACTER);
    }
    // The copy supplies the terminating zero that the caller's range need not have.
    m_mpi.assign_from_string(std::string(text, len).c_str());
}

std::uint32_t big_integer::magnitude_bit_length() const noexcept {
    return static_cast<std::uint32_t>(m_mpi.magnitude_bit_length());
}

std::uint32_t big_integer::bit_length() const noexcept {
    const std::uint32_t bits = magnitude_bit_length();
    if (bits == 0) {
        return 1;
    }
    // -2^k needs no more bits than 2^k - 1.
    const bool power_of_two = mbedtls_mpi_lsb(m_mpi.pointer()) == bits - 1;
    // For -128 the magnitude has 8 bits but the result is 7, so byte_size gives one byte, 80. For
    // +128 it stays 8 and byte_size gives two, 00 80.
    return is_negative() && power_of_two ? bits - 1 : bits;
}

// The extra byte comes from the sign bit: 7 bits still fit in one byte with it, 8 bits need a
// second.
std::uint32_t big_integer::byte_size() const noexcept { return bit_length() / 8 + 1; }

std::int32_t big_integer::get_precision() const {
    const std::uint64_t bits = magnitude_bit_length();
    if (bits <= 1) {
        return 1;
    }
    // Both 999 and 1000 have 10 bits and an estimate of 3. Divided by 10^2 they lead with 9 and
    // 10, so the first has 3 digits and the second 4.
    const auto estimate = static_cast<std::int32_t>((bits * LOG10_2_FIXED + LOG10_2_FIXED) >> 31);
    // This happens for 2-bit magnitudes, 2 and 3, and keeps the power below from getting a
    // negative exponent.
    if (estimate == 0) {
        return 1;
    }
    // magnitude >= 10^estimate exactly when magnitude / 10^(estimate - 1) >= 10;
    // 10^(estimate - 1) never exceeds the magnitude, so this cannot hit the size cap.
    big_integer scale;
    get_power_of_ten(estimate - 1, scale);
    big_integer leading;
    divide(scale, leading);
    // Signs are ignored because a negative value yields a negative leading part.
    return leading.compare(big_integer(10), true) >= 0 ? estimate + 1 : estimate;
}

std::int64_t big_integer::to_int64() const noexcept {
    std::uint64_t low = 0;
    for (std::size_t bit = 0; bit < 64; ++bit) {
        // Bits past the top of the magnitude read as zero, so short values need no length check;
        // higher bits are dropped, so 2^64 + 5 gives 5.
        low |= static_cast<std::uint64_t>(mbedtls_mpi_get_bit(m_mpi.pointer(), bit)) << bit;
    }
    return static_cast<std::int64_t>(is_negative() ? 0 - low : low);
}

std::string big_integer::to_string() const { return m_mpi.to_string(); }

void big_integer::store_bytes(std::byte* out) const {
    const std::uint32_t size = byte_size();
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    // byte_size always leaves room for the magnitude, so the write cannot fail.
    m_mpi.write(bytes, size, true);
    if (is_negative()) {
        unsigned carry = 1;
        // Inverts and adds one from the least significant byte up. For -256 the magnitude 01 00
        // becomes FF 00: the last byte overflows to 00 and its carry turns FE into FF.
        for (std::uint32_t i = size; i-- > 0;) {
            const unsigned sum = static_cast<std::uint8_t>(~bytes[i]) + carry;
            bytes[i] = static_cast<std::uint8_t>(sum);
            carry = sum >> 8;
        }
    }
}

int big_integer::compare(const big_integer& other, bool ignore_sign) const noexcept {
    return m_mpi.compare(other.m_mpi, ignore_sign);
}

void big_integer::add(const big_integer& other, big_integer& res) const { res.m_mpi = m_mpi + other.m_mpi; }

void big_integer::subtract(const big_integer& other, big_integer& res) const { res.m_mpi = m_mpi - other.m_mpi; }

void big_integer::multiply(const big_integer& other, big_integer& res) const { res.m_mpi = m_mpi * other.m_mpi; }

void big_integer::divide(const big_integer& divisor, big_integer& res) const { res.m_mpi = m_mpi / divisor.m_mpi; }

void big_integer::divide(const big_integer& divisor, big_integer& res, big_integer& rem) const {
    // Both results are complete before either target changes, so res and rem may each be an
    // operand. If they are the same object, it ends up with the remainder.
    detail::mpi remainder;
    detail::mpi quotient = m_mpi.div_and_mod(divisor.m_mpi, remainder);
    swap(res.m_mpi, quotient);
    swap(rem.m_mpi, remainder);
}

void big_integer::divide(const big_integer& divisor, big_integer& res, big_integer* rem) const {
    if (rem == nullptr) {
        divide(divisor, res);
    } else {
        divide(divisor, res, *rem);
    }
}

void big_integer::pow(int exp) {
    detail::mpi result(1);
    detail::mpi base(m_mpi);
    // Squares the base once per exponent bit and multiplies in the powers whose bit is set: exp 5
    // is binary 101, so the result is base times base^4.
    for (auto rest = static_cast<unsigned>(exp > 0 ? exp : 0); rest != 0; rest >>= 1) {
        if ((rest & 1) != 0) {
            result.multiply(base);
        }
        // The square after the last bit would go unused, and computing it could exceed the size
        // cap for a result that fits.
        if (rest > 1) {
            base.multiply(base);
        }
    }
    swap(m_mpi, result);
}

void big_integer::add(std::uint64_t x) { m_mpi.add(big_integer(x).m_mpi); }

void big_integer::get_power_of_ten(int pow, big_integer& res) {
    big_integer value(10);
    // A pow of 0 or below gives 1, as the exponent loop then never runs.
    value.pow(pow);
    swap(res, value);
}

std::ostream& operator<<(std::ostream& os, const big_integer& value) { return os << value.to_string(); }

std::istream& operator>>(std::istream& is, big_integer& value) {
    // The target becomes zero before reading, so a failed conversion does not leave the old value
    // behind.
    value = big_integer();
    std::string text;
    while (is.good()) {
        // Peeking leaves the first character that does not belong to the number in the stream for
        // the next reader.
        const auto c = is.peek();
        if (c == std::istream::traits_type::eof() || !((c >= '0' && c <= '9') || c == '+' || c == '-')) {
            break;
        }
        text.push_back(static_cast<char>(is.get()));
    }
    value.assign_string(text);
    return is;
}

}  // namespace corvane
