/*
 * Checks mpi, the signed big number built on Mbed TLS, together with the path its errors take:
 * check turns a library return code into a corvane_error carrying a message and a status. Results
 * are compared mainly as decimal text. Arithmetic and text parsing report failure by throwing,
 * while read and write return false. The tests also hold mpi to keeping its old value after a
 * failed change.
 */
#include "corvane/common/mpi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "corvane/common/corvane_error.h"

namespace corvane::detail {
namespace {

// An error made from a message alone gets the status 131071, no cause and no flags.
TEST(corvane_error_test, carries_message_and_internal_code) {
    const corvane_error error("mbedtls: bad input data");
    EXPECT_STREQ(error.what(), "mbedtls: bad input data");
    EXPECT_EQ(error.what_str(), "mbedtls: bad input data");
    EXPECT_EQ(static_cast<std::int32_t>(error.get_status_code()), 131071);
    EXPECT_EQ(error.get_cause(), nullptr);
    EXPECT_EQ(error.get_flags(), 0);
}

// The last two rows are codes outside the named constants, one negative and one positive, and both
// fall back to the unspecified message. Zero means success and must not throw.
TEST(mpi_check_test, maps_every_library_code_to_its_message) {
    const struct {
        int code;
        const char* message;
    } cases[] = {
        {MBEDTLS_ERR_MPI_FILE_IO_ERROR, "mbedtls: file io error"},
        {MBEDTLS_ERR_MPI_BAD_INPUT_DATA, "mbedtls: bad input data"},
        {MBEDTLS_ERR_MPI_INVALID_CHARACTER, "mbedtls: invalid characters"},
        {MBEDTLS_ERR_MPI_BUFFER_TOO_SMALL, "mbedtls: buffer too small"},
        {MBEDTLS_ERR_MPI_NEGATIVE_VALUE, "mbedtls: negative value"},
        {MBEDTLS_ERR_MPI_DIVISION_BY_ZERO, "mbedtls: division by zero"},
        {MBEDTLS_ERR_MPI_NOT_ACCEPTABLE, "mbedtls: not acceptable"},
        {MBEDTLS_ERR_MPI_ALLOC_FAILED, "mbedtls: alloc failed"},
        {-0x0042, "mbedtls: unspecified error"},
        {1, "mbedtls: unspecified error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            check(c.code);
            // Without this line a check that returns quietly would pass the case.
            ADD_FAILURE() << "no exception";
        } catch (const corvane_error& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.get_status_code(), error_code::INTERNAL);
        }
    }
    EXPECT_NO_THROW(check(0));
}

TEST(mpi_test, arithmetic_operators_and_signs) {
    const mpi a("-17");
    const mpi b(5);
    EXPECT_EQ((a + b).to_string(), "-12");
    EXPECT_EQ((a - b).to_string(), "-22");
    EXPECT_EQ((a * b).to_string(), "-85");
    EXPECT_EQ((a / b).to_string(), "-3");
    EXPECT_EQ((a % b).to_string(), "-2");
    mpi rem;
    // One division gives both parts: the quotient is returned and the remainder goes into rem. -17
    // = -3 * 5 - 2, so the remainder keeps the dividend's sign.
    EXPECT_EQ(a.div_and_mod(b, rem).to_string(), "-3");
    EXPECT_EQ(rem.to_string(), "-2");
    EXPECT_TRUE(a == mpi("-17"));
    EXPECT_EQ(a.compare(b), -1);
    EXPECT_EQ(a.compare(b, true), 1);
}

TEST(mpi_test, in_place_operations_accept_themselves) {
    mpi x(6);
    x.add(x);
    EXPECT_EQ(x.to_string(), "12");
    x.multiply(x);
    EXPECT_EQ(x.to_string(), "144");
    x.divide(x);
    EXPECT_EQ(x.to_string(), "1");
    x.subtract(x);
    EXPECT_TRUE(x.is_zero());
    EXPECT_FALSE(x.is_negative());
    mpi y(7);
    y.modulo(y);
    EXPECT_TRUE(y.is_zero());
}

TEST(mpi_test, failed_operation_keeps_the_value) {
    mpi x(42);
    EXPECT_THROW(x.divide(mpi()), corvane_error);
    EXPECT_THROW(x.modulo(mpi()), corvane_error);
    // Two valid digits precede the bad character, so a half-read 12 must not replace the 42.
    EXPECT_THROW(x.assign_from_string("12a"), corvane_error);
    EXPECT_EQ(x.to_string(), "42");
}

TEST(mpi_test, zero_never_takes_a_negative_sign) {
    mpi zero;
    zero.make_negative();
    EXPECT_FALSE(zero.is_negative());
    zero.negate();
    EXPECT_FALSE(zero.is_negative());
    zero.set_sign(NEGATIVE);
    EXPECT_EQ(zero.sign(), POSITIVE);
    EXPECT_FALSE(mpi("-0").is_negative());
    EXPECT_FALSE((mpi(-1) / mpi(3)).is_negative());
    EXPECT_FALSE((mpi(0) * mpi(-3)).is_negative());
    EXPECT_FALSE((mpi(-3) % mpi(3)).is_negative());
    mpi three(3);
    three.negate();
    EXPECT_EQ(three.to_string(), "-3");
}

TEST(mpi_test, copy_and_move) {
    mpi a("123456789012345678901234567890");
    mpi b(a);
    EXPECT_TRUE(a == b);
    mpi c(std::move(a));
    EXPECT_TRUE(c == b);
    EXPECT_TRUE(a.is_zero());  // NOLINT(bugprone-use-after-move): a moved-from mpi is zero
    a = c;
    EXPECT_TRUE(a == c);
    a.reinit();
    EXPECT_TRUE(a.is_zero());
}

TEST(mpi_test, magnitude_as_32_bit_words) {
    // Words run from the lowest up and leave out the sign, so 2^32 + 5 is {5, 1}. Its 33 bits fill
    // two words, and zero has no words at all.
    const mpi x("-4294967301");  // -(2^32 + 5)
    const auto view = x.magnitude();
    ASSERT_EQ(view.m_size, 2);
    EXPECT_EQ(view.m_ptr, (std::vector<std::uint32_t>{5, 1}));
    EXPECT_EQ(view.m_size_non_zero, 5u);
    EXPECT_EQ(x.length(), 2u);
    EXPECT_EQ(x.magnitude_bit_length(), 33u);
    EXPECT_EQ(mpi().magnitude().m_size, 0);
}

TEST(mpi_test, raw_bytes_in_either_order) {
    // 01 02 03 is 0x010203 = 66051 with the highest byte first and 0x030201 = 197121 with the
    // lowest first. Written into four bytes, highest first, the second value is padded in front:
    // 00 03 02 01.
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03};
    mpi x;
    ASSERT_TRUE(x.read(bytes, sizeof(bytes), true));
    EXPECT_EQ(x.to_string(), "66051");
    ASSERT_TRUE(x.read(bytes, sizeof(bytes), false));
    EXPECT_EQ(x.to_string(), "197121");
    std::uint8_t out[4] = {};
    ASSERT_TRUE(x.write(out, sizeof(out), true));
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x03);
    EXPECT_EQ(out[3], 0x01);
    EXPECT_FALSE(x.write(out, 2, true));
    ASSERT_TRUE(x.read(nullptr, 0, true));
    EXPECT_TRUE(x.is_zero());
}

TEST(mpi_test, size_cap_of_10000_words) {
    std::vector<std::uint8_t> bytes(40000, 0xFF);
    mpi x;
    EXPECT_TRUE(x.read(bytes.data(), bytes.size(), true));
    EXPECT_EQ(x.magnitude_bit_length(), mpi::MAX_BITS);
    // Length counts, not value: 40001 zero bytes are refused, and x keeps its 320000 one bits.
    bytes.assign(40001, 0x00);
    EXPECT_FALSE(x.read(bytes.data(), bytes.size(), true));
    EXPECT_EQ(x.magnitude_bit_length(), mpi::MAX_BITS);

    try {
        // Adding 1 to 2^320000 - 1 would need one bit more than 10000 words hold.
        x.add(mpi(1));
        ADD_FAILURE() << "no exception";
    } catch (const corvane_error& e) {
        EXPECT_STREQ(e.what(), "mbedtls: alloc failed");
    }
    EXPECT_EQ(x.magnitude_bit_length(), mpi::MAX_BITS);
    EXPECT_NO_THROW(x.grow(10000));
    EXPECT_THROW(x.grow(10001), corvane_error);
    EXPECT_NO_THROW(x.shrink(1));
}

}  // namespace
}  // namespace corvane::detail
