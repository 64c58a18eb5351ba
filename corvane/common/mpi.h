// A value-semantic wrapper over one mbedtls multi-precision integer, used only by
// big_integer and big_decimal. Invariants: every value its operations produce fits
// MAX_BITS, and zero is never negative. Not thread-safe: one thread per object at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <mbedtls/bignum.h>

namespace corvane::detail {

enum mpi_sign : int {
    POSITIVE = 1,
    NEGATIVE = -1,
};

class mpi {
public:
    // Largest magnitude a value may have: 10000 words of 32 bits. Anything larger
    // fails with the library's allocation-failure code, whatever its limb size.
    static constexpr std::size_t MAX_BITS = 320000;

    // A copy of the magnitude as 32-bit words, least significant first.
    struct mag_view {
        std::vector<std::uint32_t> m_ptr;  // the words, least significant first
        std::uint16_t m_size{0};           // number of words
        std::size_t m_size_non_zero{0};    // number of significant bytes
    };

    mpi();  // zero; allocates nothing
    explicit mpi(int value);
    explicit mpi(const char* text);  // decimal text
    mpi(const mpi& other);
    mpi(mpi&& other) noexcept;
    mpi& operator=(const mpi& other);
    mpi& operator=(mpi&& other) noexcept;
    ~mpi();

    // Drops the value and its storage; the value becomes zero.
    void reinit();

    mpi_sign sign() const noexcept;
    mbedtls_mpi* pointer() noexcept { return &m_value; }
    const mbedtls_mpi* pointer() const noexcept { return &m_value; }
    std::size_t length() const noexcept;  // significant 32-bit words
    mag_view magnitude() const;
    std::size_t magnitude_bit_length() const noexcept;
    bool is_zero() const noexcept;
    bool is_positive() const noexcept;  // the sign is positive (zero included)
    bool is_negative() const noexcept;

    // Sign changes leave zero positive. The library has no public call that
    // sets a sign alone, so they subtract from zero and may fail like it.
    void set_sign(mpi_sign sign);
    void make_positive();
    void make_negative();
    void negate();

    // Storage hints in 32-bit words; growing past MAX_BITS fails.
    void grow(std::size_t limbs);
    void shrink(std::size_t limbs);

    // -1, 0 or 1; with ignore_sign the magnitudes are compared.
    int compare(const mpi& other, bool ignore_sign = false) const noexcept;

    // In place; division truncates toward zero and the remainder takes the
    // dividend's sign. On failure the value is unchanged.
    void add(const mpi& other);
    void subtract(const mpi& other);
    void multiply(const mpi& other);
    void divide(const mpi& divisor);
    void modulo(const mpi& divisor);
    // Returns the quotient and stores the remainder.
    mpi div_and_mod(const mpi& divisor, mpi& remainder) const;

    mpi operator+(const mpi& other) const;
    mpi operator-(const mpi& other) const;
    mpi operator*(const mpi& other) const;
    mpi operator/(const mpi& divisor) const;
    mpi operator%(const mpi& divisor) const;
    bool operator==(const mpi& other) const noexcept { return compare(other) == 0; }

    void assign_from_string(const char* text);  // decimal, one optional leading "-"
    std::string to_string() const;              // decimal

    // The magnitude to or from exactly `size` raw bytes. They report failure
    // (too small a buffer, too large a value) only through the result.
    bool write(std::uint8_t* buffer, std::size_t size, bool big_endian) const noexcept;
    bool read(const std::uint8_t* buffer, std::size_t size, bool big_endian) noexcept;

    friend void swap(mpi& a, mpi& b) noexcept { mbedtls_mpi_swap(&a.m_value, &b.m_value); }

private:
    // Enforces the size cap and the positive zero after the library wrote m_value.
    int settle(int status) noexcept;

    mbedtls_mpi m_value;
};

// Throws corvane_error for any code other than success.
void check(int status);

}  // namespace corvane::detail
