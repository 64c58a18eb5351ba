// corvane::big_integer: the NUMBER value, a signed integer of any size up to
// 320000 bits, and its minimal big-endian two's-complement byte form. Zero is never
// negative. Not thread-safe; distinct objects may be used from distinct threads.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include <fmt/ostream.h>

#include "corvane/common/mpi.h"

namespace corvane {

class big_integer {
public:
    // The longest byte form that can be read: the bytes of the size cap.
    static constexpr std::size_t MAX_BYTE_SIZE = detail::mpi::MAX_BITS / 8;

    big_integer() = default;

    template <std::signed_integral T>
    explicit big_integer(T value) { assign_int64(value); }

    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    explicit big_integer(T value) { assign_uint64(value); }

    // Decimal text, one optional leading "-".
    explicit big_integer(const std::string& text) { assign_string(text); }

    // The two's-complement big-endian byte form; no bytes read as zero.
    big_integer(const std::byte* data, std::size_t size);

    // An unsigned magnitude in the given byte order, negative when sign < 0.
    big_integer(const std::int8_t* mag, int len, std::int8_t sign, bool big_endian);

    void assign_int64(std::int64_t value);
    void assign_uint64(std::uint64_t value);
    void assign_string(const std::string& text);
    void assign_string(const char* text, std::size_t len);

    bool is_zero() const noexcept { return m_mpi.is_zero(); }
    bool is_negative() const noexcept { return m_mpi.is_negative(); }
    bool is_positive() const noexcept { return !is_zero() && !is_negative(); }  // above zero
    detail::mpi_sign get_sign() const noexcept { return m_mpi.sign(); }
    detail::mpi::mag_view get_magnitude() const { return m_mpi.magnitude(); }
    std::uint32_t magnitude_bit_length() const noexcept;
    // Bits of the two's-complement form without its sign bit; 1 for zero.
    std::uint32_t bit_length() const noexcept;
    // Length of the byte form.
    std::uint32_t byte_size() const noexcept;
    // Decimal digits of the magnitude; 1 for zero.
    std::int32_t get_precision() const;
    // The low 64 bits of the two's-complement form.
    std::int64_t to_int64() const noexcept;
    std::string to_string() const;

    // Writes exactly byte_size() bytes.
    void store_bytes(std::byte* out) const;

    // -1, 0 or 1; with ignore_sign the magnitudes are compared.
    int compare(const big_integer& other, bool ignore_sign = false) const noexcept;

    // The result may be one of the operands; on failure it keeps its old value.
    // Division truncates toward zero; the remainder takes the dividend's sign.
    void add(const big_integer& other, big_integer& res) const;
    void subtract(const big_integer& other, big_integer& res) const;
    void multiply(const big_integer& other, big_integer& res) const;
    void divide(const big_integer& divisor, big_integer& res) const;
    void divide(const big_integer& divisor, big_integer& res, big_integer& rem) const;
    void divide(const big_integer& divisor, big_integer& res, big_integer* rem) const;

    // Raises the value to exp; an exp of 0 or below gives 1.
    void pow(int exp);
    void add(std::uint64_t x);
    void negate() { m_mpi.negate(); }

    // Sets res to 10^pow.
    static void get_power_of_ten(int pow, big_integer& res);

    friend void swap(big_integer& a, big_integer& b) noexcept { swap(a.m_mpi, b.m_mpi); }

private:
    detail::mpi m_mpi;
};

std::ostream& operator<<(std::ostream& os, const big_integer& value);
// Reads digits, "+" and "-" while the stream is good, then converts them.
std::istream& operator>>(std::istream& is, big_integer& value);

}  // namespace corvane

template <>
struct fmt::formatter<corvane::big_integer> : fmt::ostream_formatter {};
