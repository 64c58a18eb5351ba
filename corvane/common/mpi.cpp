/*
 * Implements signed integer arithmetic on top of mbedtls, with a cap on the size of results. The
 * arithmetic operators share one path: the library writes into a fresh local mpi, settle() applies
 * the cap and normalises zero, check() turns a bad status into a corvane_error, and only then is
 * the result handed out. Because of that order, a failed operation leaves its operands as they
 * were. read() and write() report failure as a bool instead of throwing.
 */
#include "corvane/common/mpi.h"

#include <utility>

#include "corvane/common/corvane_error.h"

namespace corvane::detail {

namespace {

constexpr std::size_t BITS_PER_WORD = 32;
// 320000 / 32 = 10000 words, independent of the limb size mbedtls was built with.
constexpr std::size_t MAX_WORDS = mpi::MAX_BITS / BITS_PER_WORD;
// The largest import the cap allows: the specified build reserves one 32-bit word
// for every 4 input bytes before it looks at their values.
constexpr std::size_t MAX_IMPORT_BYTES = MAX_WORDS * 4;
// 1 with 32-bit limbs, 2 with 64-bit limbs.
constexpr std::size_t WORDS_PER_LIMB = sizeof(mbedtls_mpi_uint) * 8 / BITS_PER_WORD;

// Rounds up: 33 bits need (33 + 31) / 32 = 2 words, and 0 bits need none.
std::size_t words_for_bits(std::size_t bits) { return (bits + BITS_PER_WORD - 1) / BITS_PER_WORD; }

// Rounds up so that a half-used limb counts: with 64-bit limbs, 3 words take (3 + 1) / 2 = 2
// limbs.
std::size_t limbs_for_words(std::size_t words) { return (words + WORDS_PER_LIMB - 1) / WORDS_PER_LIMB; }

}  // namespace

// Codes without a case of their own reach the default branch, so every non-zero status throws.
void check(int status) {
    switch (status) {
        case 0:
            return;
        case MBEDTLS_ERR_MPI_FILE_IO_ERROR:
            throw corvane_error("mbedtls: file io error");
        case MBEDTLS_ERR_MPI_BAD_INPUT_DATA:
            throw corvane_error("mbedtls: bad input data");
        case MBEDTLS_ERR_MPI_INVALID_CHARACTER:
            throw corvane_error("mbedtls: invalid characters");
        case MBEDTLS_ERR_MPI_BUFFER_TOO_SMALL:
            throw corvane_error("mbedtls: buffer too small");
        case MBEDTLS_ERR_MPI_NEGATIVE_VALUE:
            throw corvane_error("mbedtls: negative value");
        case MBEDTLS_ERR_MPI_DIVISION_BY_ZERO:
            throw corvane_error("mbedtls: division by zero");
        case MBEDTLS_ERR_MPI_NOT_ACCEPTABLE:
            throw corvane_error("mbedtls: not acceptable");
        case MBEDTLS_ERR_MPI_ALLOC_FAILED:
            throw corvane_error("mbedtls: alloc failed");
        default:
            throw corvane_error("mbedtls: unspecified error");
    }
}

mpi::mpi() { mbedtls_mpi_init(&m_value); }

mpi::mpi(int value) : mpi() { check(settle(mbedtls_mpi_lset(&m_value, value))); }

mpi::mpi(const char* text) : mpi() { assign_from_string(text); }

// Delegating to mpi() completes the object before the copy starts, so the destructor still frees
// m_value if check() throws.
mpi::mpi(const mpi& other) : mpi() { check(mbedtls_mpi_copy(&m_value, &other.m_value)); }

// Takes over the other object's storage and leaves it a usable zero.
mpi::mpi(mpi&& other) noexcept : mpi() { swap(*this, other); }

// The copy is made before the swap, so a failed allocation leaves this value intact and
// self-assignment works.
mpi& mpi::operator=(const mpi& other) {
    mpi copy(other);
    swap(*this, copy);
    return *this;
}

// Exchanges the two values: the source ends up with this object's old value, not with zero.
mpi& mpi::operator=(mpi&& other) noexcept {
    swap(*this, other);
    return *this;
}

mpi::~mpi() { mbedtls_mpi_free(&m_value); }

void mpi::reinit() { mbedtls_mpi_free(&m_value); }

// Passes a library error through, then applies the cap: a result of 320000 bits stands, one of
// 320001 becomes the allocation error. The library has already stored the value by then, so
// operations on an existing object run this on a temporary they can discard.
int mpi::settle(int status) noexcept {
    if (status != 0) {
        return status;
    }
    const std::size_t bits = mbedtls_mpi_bitlen(&m_value);
    if (bits > MAX_BITS) {
        return MBEDTLS_ERR_MPI_ALLOC_FAILED;
    }
    // The library may leave a zero result with a negative sign, which its text
    // output would print as "-0"; setting zero again makes it positive.
    return bits == 0 ? mbedtls_mpi_lset(&m_value, 0) : 0;
}

mpi_sign mpi::sign() const noexcept { return is_negative() ? NEGATIVE : POSITIVE; }

std::size_t mpi::length() const noexcept { return words_for_bits(magnitude_bit_length()); }

// Exports whole words, so the buffer covers the full bit length and the top word is padded with
// zero bytes. For 2^32 the length is 33 bits, giving 2 words {0, 1} and 5 significant bytes; zero
// gives no words.
mpi::mag_view mpi::magnitude() const {
    mag_view view;
    const std::size_t words = length();
    std::vector<std::uint8_t> bytes(words * 4);
    mbedtls_mpi_write_binary_le(&m_value, bytes.data(), bytes.size());
    view.m_ptr.resize(words);
    for (std::size_t i = 0; i < words; ++i) {
        view.m_ptr[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                        std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    }
    // The cap of 10000 words keeps the count within 16 bits.
    view.m_size = static_cast<std::uint16_t>(words);
    view.m_size_non_zero = mbedtls_mpi_size(&m_value);
    return view;
}

std::size_t mpi::magnitude_bit_length() const noexcept { return mbedtls_mpi_bitlen(&m_value); }

bool mpi::is_zero() const noexcept { return mbedtls_mpi_bitlen(&m_value) == 0; }

bool mpi::is_positive() const noexcept { return !is_negative(); }

// Zero is never negative, so the comparison with 0 tells the sign.
bool mpi::is_negative() const noexcept { return mbedtls_mpi_cmp_int(&m_value, 0) < 0; }

// Zero is skipped, so asking for a negative zero changes nothing.
void mpi::set_sign(mpi_sign sign) {
    if (sign != this->sign() && !is_zero()) {
        negate();
    }
}

void mpi::make_positive() { set_sign(POSITIVE); }

void mpi::make_negative() { set_sign(NEGATIVE); }

void mpi::negate() {
    // No public call of the library sets a sign alone: compute 0 - value.
    const mpi zero;
    mpi res;
    check(res.settle(mbedtls_mpi_sub_mpi(&res.m_value, &zero.m_value, &m_value)));
    swap(*this, res);
}

void mpi::grow(std::size_t limbs) {
    if (limbs > MAX_WORDS) {
        check(MBEDTLS_ERR_MPI_ALLOC_FAILED);
    }
    check(mbedtls_mpi_grow(&m_value, limbs_for_words(limbs)));
}

// mbedtls_mpi_shrink keeps the limbs the value needs, so too small a request does not cut the
// number.
void mpi::shrink(std::size_t limbs) { check(mbedtls_mpi_shrink(&m_value, limbs_for_words(limbs))); }

int mpi::compare(const mpi& other, bool ignore_sign) const noexcept {
    return ignore_sign ? mbedtls_mpi_cmp_abs(&m_value, &other.m_value) : mbedtls_mpi_cmp_mpi(&m_value, &other.m_value);
}

mpi mpi::operator+(const mpi& other) const {
    mpi res;
    check(res.settle(mbedtls_mpi_add_mpi(&res.m_value, &m_value, &other.m_value)));
    return res;
}

mpi mpi::operator-(const mpi& other) const {
    mpi res;
    check(res.settle(mbedtls_mpi_sub_mpi(&res.m_value, &m_value, &other.m_value)));
    return res;
}

mpi mpi::operator*(const mpi& other) const {
    mpi res;
    check(res.settle(mbedtls_mpi_mul_mpi(&res.m_value, &m_value, &other.m_value)));
    return res;
}

// -7 / 2 gives -3. A zero divisor comes back as the library's division-by-zero status, which
// check() throws.
mpi mpi::operator/(const mpi& divisor) const {
    mpi res;
    check(res.settle(mbedtls_mpi_div_mpi(&res.m_value, nullptr, &m_value, &divisor.m_value)));
    return res;
}

// Takes the remainder from the division because mbedtls_mpi_mod_mpi returns a non-negative result
// and refuses a negative divisor. Here -7 % 2 gives -1.
mpi mpi::operator%(const mpi& divisor) const {
    mpi res;
    check(res.settle(mbedtls_mpi_div_mpi(nullptr, &res.m_value, &m_value, &divisor.m_value)));
    return res;
}

mpi mpi::div_and_mod(const mpi& divisor, mpi& remainder) const {
    mpi quotient;
    mpi rest;
    check(quotient.settle(mbedtls_mpi_div_mpi(&quotient.m_value, &rest.m_value, &m_value, &divisor.m_value)));
    // The same library call wrote both results, but the first settle() saw only the quotient.
    check(rest.settle(0));
    // The output is touched last, so it keeps its value on failure and may be the same object as
    // the dividend or the divisor.
    swap(remainder, rest);
    return quotient;
}

// The operator builds its result apart from both operands, so x.add(x) works; the same holds for
// the other in-place forms.
void mpi::add(const mpi& other) { *this = *this + other; }

void mpi::subtract(const mpi& other) { *this = *this - other; }

void mpi::multiply(const mpi& other) { *this = *this * other; }

void mpi::divide(const mpi& divisor) { *this = *this / divisor; }

void mpi::modulo(const mpi& divisor) { *this = *this % divisor; }

void mpi::assign_from_string(const char* text) {
    mpi res;
    check(res.settle(mbedtls_mpi_read_string(&res.m_value, 10, text)));
    swap(*this, res);
}

std::string mpi::to_string() const {
    std::size_t needed = 0;
    // With no buffer this call is meant to fail; it only reports a sufficient size, so its status
    // is ignored. The second call stores the exact length including the terminating NUL: for -5
    // that is 3, and the resize leaves 2 characters.
    mbedtls_mpi_write_string(&m_value, 10, nullptr, 0, &needed);
    std::string text(needed, '\0');
    check(mbedtls_mpi_write_string(&m_value, 10, text.data(), text.size(), &needed));
    text.resize(needed - 1);
    return text;
}

bool mpi::write(std::uint8_t* buffer, std::size_t size, bool big_endian) const noexcept {
    const int status = big_endian ? mbedtls_mpi_write_binary(&m_value, buffer, size)
                                  : mbedtls_mpi_write_binary_le(&m_value, buffer, size);
    return status == 0;
}

bool mpi::read(const std::uint8_t* buffer, std::size_t size, bool big_endian) noexcept {
    // Counts raw bytes, leading zeros included, so 40001 zero bytes are refused although their
    // value is 0.
    if (size > MAX_IMPORT_BYTES) {
        return false;
    }
    mpi res;
    // An empty input means zero and never reaches the library, so the buffer may be null here.
    if (size == 0) {
        swap(*this, res);
        return true;
    }
    const int status = big_endian ? mbedtls_mpi_read_binary(&res.m_value, buffer, size)
                                  : mbedtls_mpi_read_binary_le(&res.m_value, buffer, size);
    if (res.settle(status) != 0) {
        return false;
    }
    swap(*this, res);
    return true;
}

}  // namespace corvane::detail
