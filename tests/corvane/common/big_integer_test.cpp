/*
 * Checks big_integer against fixed tables, 128-bit reference arithmetic and randomly drawn byte
 * strings. The byte tests send a value through bytes_of and from_bytes, with expected bytes worked
 * out by wide_to_bytes or minimal_form rather than by the class itself. The later tests cover the
 * size limit, the sign of zero, truncating division, results that alias operands, and text input.
 * Failures are compared as message strings through error_of. The tests share no state, so their
 * order does not matter.
 */
#include "corvane/common/big_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/common/corvane_error.h"
#include "tests/corvane/common/hex_bytes.h"

namespace corvane {
namespace {

using testing::from_hex;
using testing::to_hex;

// store_bytes gets only a pointer, so byte_size() has to match what it writes: too small overruns
// the vector, too large leaves zero bytes at the end that the hex comparisons would show.
std::vector<std::byte> bytes_of(const big_integer& value) {
    std::vector<std::byte> out(value.byte_size());
    value.store_bytes(out.data());
    return out;
}

big_integer from_bytes(const std::string& hex) {
    const auto bytes = from_hex(hex);
    return big_integer(bytes.data(), bytes.size());
}

// Turns a throw into its message so that a test can compare text. The fallback string matches no
// expected message, which makes a missing throw fail the comparison; exceptions of other types
// pass through to the test framework.
std::string error_of(auto&& action) {
    try {
        action();
    } catch (const corvane_error& e) {
        return e.what();
    }
    return "no exception";
}

// Reference arithmetic in 128 bits, independent of the library.
using wide = __int128;

std::string wide_to_string(wide v) {
    if (v == 0) {
        return "0";
    }
    const bool negative = v < 0;
    // Negating in unsigned arithmetic wraps, so even -2^127, whose magnitude has no signed 128-bit
    // form, gives the right digits.
    auto m = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                      : static_cast<unsigned __int128>(v);
    std::string digits;
    for (; m != 0; m /= 10) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    }
    return negative ? "-" + digits : digits;
}

// Gives the shortest big-endian two's complement form as hex: n grows until v lies in [-2^(8n-1),
// 2^(8n-1)). For 128 one byte ends at 127, so n becomes 2 and the result is 0080, while -128 stays
// at 80.
std::string wide_to_bytes(wide v) {
    std::size_t n = 1;
    // The test n < 16 comes first because at 16 bytes the shift would produce 2^127, which a
    // signed 128-bit integer cannot hold.
    while (n < 16 && !(v >= -(wide{1} << (8 * n - 1)) && v < (wide{1} << (8 * n - 1)))) {
        ++n;
    }
    std::vector<std::byte> out(n);
    auto bits = static_cast<unsigned __int128>(v);
    for (std::size_t i = n; i-- > 0; bits >>= 8) {
        out[i] = static_cast<std::byte>(static_cast<std::uint8_t>(bits));
    }
    return to_hex(out);
}

// An extra 00 goes in front only when the top bit of a positive value would read as a sign, an
// extra FF only when the top bit of a negative one is clear: 255 is 00FF, -129 is FF7F.
TEST(big_integer_bytes_test, minimal_twos_complement_both_ways) {
    const struct {
        const char* value;
        const char* hex;
    } cases[] = {
        {"0", "00"},
        {"1", "01"},
        {"127", "7F"},
        {"128", "0080"},
        {"255", "00FF"},
        {"256", "0100"},
        {"-1", "FF"},
        {"-128", "80"},
        {"-129", "FF7F"},
        {"-256", "FF00"},
        {"-257", "FEFF"},
        {"32767", "7FFF"},
        {"-32768", "8000"},
        {"-32769", "FF7FFF"},
        {"-2147483648", "80000000"},
        {"-549755813888", "8000000000"},      // -2^39: 5 bytes
        {"-549755813889", "FF7FFFFFFFFF"},    // -(2^39 + 1): 6 bytes
        {"-9223372036854775808", "8000000000000000"},
        {"18446744073709551615", "00FFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const big_integer value{std::string(c.value)};
        EXPECT_EQ(to_hex(bytes_of(value)), c.hex);
        EXPECT_EQ(from_bytes(c.hex).to_string(), c.value);
    }
}

TEST(big_integer_bytes_test, non_minimal_inputs_read_as_their_value) {
    const struct {
        const char* hex;
        const char* value;
    } cases[] = {
        {"", "0"},
        {"0000", "0"},
        {"000001", "1"},
        {"00000080", "128"},
        {"FFFFFF", "-1"},
        {"FF80", "-128"},
        {"FFFF7F", "-129"},
        {"FFFFFFFFFF00", "-256"},
        {"0000000000000000000001", "1"},
        {"FFFFFFFFFFFFFFFFFFFFFF", "-1"},
        {"80000000000000000000", "-604462909807314587353088"},  // -2^79
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto value = from_bytes(c.hex);
        EXPECT_EQ(value.to_string(), c.value);
        EXPECT_FALSE(value.is_zero() && value.is_negative());
        EXPECT_EQ(from_bytes(to_hex(bytes_of(value))).to_string(), c.value);
    }
}

// Values next to powers of two, where a word-size mistake would show.
TEST(big_integer_bytes_test, around_powers_of_two) {
    for (int k : {1, 7, 8, 15, 16, 23, 24, 31, 32, 33, 39, 40, 47, 48, 55, 56, 63, 64, 65, 71, 72, 95, 96, 120}) {
        for (int sign : {1, -1}) {
            for (int delta : {-1, 0, 1}) {
                const wide expected = sign * (wide{1} << k) + delta;
                SCOPED_TRACE(wide_to_string(expected));
                big_integer value(2);
                value.pow(k);
                if (sign < 0) {
                    value.negate();
                }
                value.add(big_integer(delta), value);
                ASSERT_EQ(value.to_string(), wide_to_string(expected));
                const auto hex = wide_to_bytes(expected);
                EXPECT_EQ(to_hex(bytes_of(value)), hex);
                EXPECT_EQ(value.byte_size(), hex.size() / 2);
                EXPECT_EQ(from_bytes(hex).to_string(), wide_to_string(expected));
                // Beyond 64 bits the cast keeps the low 64, and to_int64 has to agree: 2^64 + 1
                // gives 1 and -2^64 - 1 gives -1.
                EXPECT_EQ(value.to_int64(), static_cast<std::int64_t>(expected));
            }
        }
    }
}

// Drops the first byte while it only repeats the sign bit of the byte after it, and keeps at least
// one byte. FFFF7F loses one FF to become FF7F and stops there, since 7F alone would read as 127.
// The comparison expects upper-case digits, as to_hex writes them.
std::string minimal_form(std::string hex) {
    while (hex.size() >= 4) {
        const bool next_top_bit = std::stoi(hex.substr(2, 1), nullptr, 16) >= 8;
        if ((hex.compare(0, 2, "00") == 0 && !next_top_bit) || (hex.compare(0, 2, "FF") == 0 && next_top_bit)) {
            hex.erase(0, 2);
        } else {
            break;
        }
    }
    return hex;
}

TEST(big_integer_bytes_test, random_values_of_1_to_40_bytes_survive) {
    std::mt19937 random(7);
    for (std::size_t size = 1; size <= 40; ++size) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::byte> bytes(size);
            for (auto& b : bytes) {
                b = static_cast<std::byte>(random());
            }
            // Redundant sign bytes in front now and then.
            if (round % 5 == 0) {
                // Rounds 0 and 10 get a leading 00, rounds 5 and 15 a leading FF; whether that
                // byte is redundant depends on the next one, which minimal_form decides.
                bytes[0] = (round % 10 == 0) ? std::byte{0x00} : std::byte{0xFF};
            }
            SCOPED_TRACE(to_hex(bytes));
            const big_integer value(bytes.data(), bytes.size());
            const auto stored = bytes_of(value);
            EXPECT_EQ(to_hex(stored), minimal_form(to_hex(bytes)));
            const big_integer again(stored.data(), stored.size());
            EXPECT_EQ(again.compare(value), 0);
            EXPECT_EQ(big_integer(value.to_string()).compare(value), 0);
        }
    }
}

TEST(big_integer_bytes_test, import_of_at_most_40000_bytes) {
    std::vector<std::byte> bytes(40000, std::byte{0});
    // 0x80 followed by 39999 zero bytes is -2^319999. Its magnitude has 320000 bits, yet it needs
    // no extra sign byte.
    bytes[0] = std::byte{0x80};
    const big_integer lowest(bytes.data(), bytes.size());
    EXPECT_TRUE(lowest.is_negative());
    EXPECT_EQ(lowest.magnitude_bit_length(), 320000u);
    EXPECT_EQ(lowest.byte_size(), 40000u);
    EXPECT_EQ(to_hex(bytes_of(lowest)), to_hex(bytes));

    // The limit applies to the length of the input, not to its value: 40001 bytes are refused even
    // though they spell 1.
    bytes.assign(40001, std::byte{0});
    bytes.back() = std::byte{1};
    EXPECT_EQ(error_of([&] { big_integer(bytes.data(), bytes.size()); }), "mbedtls: alloc failed");
    const std::vector<std::int8_t> mag(40001, 1);
    EXPECT_EQ(error_of([&] { big_integer(mag.data(), 40001, 1, true); }), "mbedtls: alloc failed");
}

TEST(big_integer_test, size_cap_on_text_and_arithmetic) {
    // 2^319999 already has 320000 bits, so doubling it would need one bit more; adding 2^319999 -
    // 1 instead lands on 2^320000 - 1.
    big_integer top(2);
    top.pow(319999);
    big_integer doubled;
    EXPECT_EQ(error_of([&] { top.add(top, doubled); }), "mbedtls: alloc failed");
    EXPECT_TRUE(doubled.is_zero());
    big_integer below(top);
    below.add(big_integer(-1), below);
    EXPECT_NO_THROW(top.add(below, doubled));  // 2^320000 - 1 still fits
    EXPECT_EQ(doubled.magnitude_bit_length(), 320000u);
    EXPECT_EQ(error_of([&] { doubled.add(1); }), "mbedtls: alloc failed");
    EXPECT_EQ(error_of([&] { doubled.pow(2); }), "mbedtls: alloc failed");
    EXPECT_EQ(doubled.magnitude_bit_length(), 320000u);
    // 2^320000 is about 3.97 * 10^96329, so 96330 nines lie above the limit and 96329 nines below
    // it.
    EXPECT_EQ(error_of([&] { big_integer(std::string(96330, '9')); }), "mbedtls: alloc failed");
    EXPECT_NO_THROW(big_integer(std::string(96329, '9')));
    EXPECT_EQ(doubled.get_precision(), 96330);  // 2^320000 - 1 has 96330 digits
}

// Gathers zeros reached along different paths, many with a negative operand such as -1 / 3, and
// holds them to one form: sign POSITIVE, text 0, byte 00.
TEST(big_integer_test, zero_is_never_negative) {
    const big_integer minus_five(-5);
    const big_integer three(3);
    big_integer r;
    std::vector<big_integer> zeros;
    minus_five.add(big_integer(5), r);
    zeros.push_back(r);
    big_integer(-1).divide(three, r);
    zeros.push_back(r);
    big_integer(0).multiply(minus_five, r);
    zeros.push_back(r);
    big_integer rem;
    big_integer(-6).divide(three, r, rem);
    zeros.push_back(rem);
    zeros.push_back(big_integer(std::string("-0")));
    zeros.push_back(big_integer(std::string("-000")));
    const std::int8_t zero_mag[] = {0, 0};
    zeros.push_back(big_integer(zero_mag, 2, -1, true));
    big_integer negated;
    negated.negate();
    zeros.push_back(negated);
    big_integer(-1).subtract(big_integer(-1), r);
    zeros.push_back(r);
    for (std::size_t i = 0; i < zeros.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& z = zeros[i];
        EXPECT_TRUE(z.is_zero());
        EXPECT_FALSE(z.is_negative());
        EXPECT_FALSE(z.is_positive());
        EXPECT_EQ(z.get_sign(), detail::POSITIVE);
        EXPECT_EQ(z.to_string(), "0");
        EXPECT_EQ(to_hex(bytes_of(z)), "00");
        EXPECT_EQ(z.compare(big_integer()), 0);
    }
}

// The quotient rounds toward zero and the remainder takes the sign of the dividend, so that
// dividend = quotient * divisor + remainder: -7 = -3 * 2 - 1 and 7 = -3 * -2 + 1.
TEST(big_integer_test, division_truncates_toward_zero) {
    const struct {
        std::int64_t dividend, divisor, quotient, remainder;
    } cases[] = {
        {7, 2, 3, 1},   {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1},
        {1, 3, 0, 1},   {-1, 3, 0, -1},  {6, 3, 2, 0},   {-6, -3, 2, 0},
        {std::numeric_limits<std::int64_t>::min(), -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dividend);
        SCOPED_TRACE(c.divisor);
        big_integer q;
        big_integer r;
        big_integer(c.dividend).divide(big_integer(c.divisor), q, r);
        // The quotient of this row is 2^63, one more than int64_t holds, so the table's 0 is not
        // used and the text is compared.
        if (c.dividend == std::numeric_limits<std::int64_t>::min()) {
            EXPECT_EQ(q.to_string(), "9223372036854775808");
        } else {
            EXPECT_EQ(q.to_int64(), c.quotient);
        }
        EXPECT_EQ(r.to_int64(), c.remainder);
        big_integer q_only;
        big_integer(c.dividend).divide(big_integer(c.divisor), q_only, nullptr);
        EXPECT_EQ(q_only.compare(q), 0);
    }
}

TEST(big_integer_test, results_may_be_operands) {
    big_integer a(12);
    a.divide(a, a);
    EXPECT_EQ(a.to_string(), "1");
    a = big_integer(12);
    a.add(a, a);
    EXPECT_EQ(a.to_string(), "24");
    a.multiply(a, a);
    EXPECT_EQ(a.to_string(), "576");
    a.subtract(a, a);
    EXPECT_EQ(a.to_string(), "0");

    big_integer dividend(17);
    big_integer divisor(5);
    // 17 / 5 puts 3 and 2 crosswise into the operands, which works only if neither output is
    // written before both inputs have been read.
    dividend.divide(divisor, divisor, dividend);  // quotient into the divisor, remainder into the dividend
    EXPECT_EQ(divisor.to_string(), "3");
    EXPECT_EQ(dividend.to_string(), "2");
}

// A zero divisor must be rejected before either output is touched, so 99 and 98 are still there
// afterwards.
TEST(big_integer_test, division_by_zero_keeps_the_result) {
    big_integer res(99);
    big_integer rem(98);
    EXPECT_EQ(error_of([&] { big_integer(5).divide(big_integer(), res); }), "mbedtls: division by zero");
    EXPECT_EQ(error_of([&] { big_integer(5).divide(big_integer(), res, rem); }), "mbedtls: division by zero");
    EXPECT_EQ(res.to_string(), "99");
    EXPECT_EQ(rem.to_string(), "98");
}

// Precision counts the decimal digits of the magnitude, with 1 for zero. Powers of ten are where
// the count steps: 1000 has 4 digits and 999 has 3, though both take 10 bits, so the bit length
// alone cannot settle it.
TEST(big_integer_test, precision_at_powers_of_ten) {
    EXPECT_EQ(big_integer().get_precision(), 1);
    EXPECT_EQ(big_integer(1).get_precision(), 1);
    EXPECT_EQ(big_integer(9).get_precision(), 1);
    EXPECT_EQ(big_integer(-1000).get_precision(), 4);
    for (int k = 1; k <= 400; ++k) {
        SCOPED_TRACE(k);
        big_integer power;
        big_integer::get_power_of_ten(k, power);
        EXPECT_EQ(power.get_precision(), k + 1);
        big_integer below;
        power.subtract(big_integer(1), below);
        EXPECT_EQ(below.get_precision(), k);
        below.negate();
        EXPECT_EQ(below.get_precision(), k);
    }
}

TEST(big_integer_test, construction_from_integers) {
    EXPECT_EQ(big_integer(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
    EXPECT_EQ(big_integer(std::numeric_limits<std::int64_t>::max()).to_string(), "9223372036854775807");
    EXPECT_EQ(big_integer(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
    EXPECT_EQ(big_integer(std::uint64_t{4294967296}).to_string(), "4294967296");
    // to_int64 returns the low 64 bits and does not report overflow; 2^64 - 1 is 64 one bits,
    // which read as -1.
    EXPECT_EQ(big_integer(std::numeric_limits<std::uint64_t>::max()).to_int64(), -1);
    EXPECT_EQ(big_integer(std::numeric_limits<std::int64_t>::min()).to_int64(),
              std::numeric_limits<std::int64_t>::min());
}

TEST(big_integer_test, low_64_bits) {
    big_integer big(std::string("18446744073709551621"));  // 2^64 + 5
    EXPECT_EQ(big.to_int64(), 5);
    big.negate();
    EXPECT_EQ(big.to_int64(), -5);
}

// The fourth argument picks the byte order: 01 02 is 1 * 256 + 2 = 258 with true and 2 * 256 + 1 =
// 513 with false. The sign comes from the third argument alone, so a byte of -1 counts as 255.
TEST(big_integer_test, magnitude_with_separate_sign) {
    const std::int8_t mag[] = {0x01, 0x02};
    EXPECT_EQ(big_integer(mag, 2, 1, true).to_string(), "258");
    EXPECT_EQ(big_integer(mag, 2, 1, false).to_string(), "513");
    EXPECT_EQ(big_integer(mag, 2, -1, true).to_string(), "-258");
    const std::int8_t high[] = {-1};
    EXPECT_EQ(big_integer(high, 1, 1, true).to_string(), "255");
    EXPECT_EQ(error_of([&] { big_integer(mag, -1, 1, true); }), "mbedtls: bad input data");
}

// Counts two's complement bits without the sign bit, so a negative v needs as many as -v - 1: -128
// gives the 7 bits of 127, -129 the 8 bits of 128, and -1 gives 0. Zero is the exception and
// reports 1.
TEST(big_integer_test, bit_length) {
    const struct {
        const char* value;
        std::uint32_t bits;
    } cases[] = {{"0", 1}, {"1", 1}, {"-1", 0}, {"127", 7}, {"128", 8}, {"-128", 7}, {"-129", 8}, {"-4294967296", 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(big_integer(std::string(c.value)).bit_length(), c.bits);
    }
}

TEST(big_integer_test, compare) {
    const big_integer minus_five(-5);
    const big_integer three(3);
    EXPECT_EQ(minus_five.compare(three), -1);
    EXPECT_EQ(three.compare(minus_five), 1);
    EXPECT_EQ(minus_five.compare(three, true), 1);
    EXPECT_EQ(minus_five.compare(big_integer(5), true), 0);
    EXPECT_EQ(three.compare(big_integer(3)), 0);
}

TEST(big_integer_test, powers) {
    big_integer x(3);
    x.pow(5);
    EXPECT_EQ(x.to_string(), "243");
    x = big_integer(-2);
    x.pow(3);
    EXPECT_EQ(x.to_string(), "-8");
    x.pow(0);
    EXPECT_EQ(x.to_string(), "1");
    x = big_integer(7);
    // A negative exponent yields 1, the same as an exponent of 0, instead of an error.
    x.pow(-3);
    EXPECT_EQ(x.to_string(), "1");
    big_integer ten;
    big_integer::get_power_of_ten(20, ten);
    EXPECT_EQ(ten.to_string(), "100000000000000000000");
    big_integer one(1);
    one.add(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(one.to_string(), "18446744073709551616");
}

// Reading takes an optional minus and digits and leaves the first other character in the stream.
// The 77 must be replaced by 0 when no digit is found.
TEST(big_integer_text_test, stream_input) {
    const struct {
        const char* text;
        const char* value;
        const char* rest;
    } cases[] = {
        {"123", "123", ""}, {"-45 6", "-45", " 6"}, {"789abc", "789", "abc"}, {"", "0", ""}, {"x", "0", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        big_integer value(77);
        in >> value;
        EXPECT_EQ(value.to_string(), c.value);
        // Extraction may have set eofbit or failbit, and getline reads nothing until the state is
        // cleared.
        in.clear();
        std::string rest;
        std::getline(in, rest);
        EXPECT_EQ(rest, c.rest);
    }
    for (const char* bad : {"+5", "1-2", "--1", "1+"}) {
        SCOPED_TRACE(bad);
        std::istringstream in(bad);
        big_integer value;
        EXPECT_EQ(error_of([&] { in >> value; }), "mbedtls: invalid characters");
    }
}

TEST(big_integer_text_test, assign_string_and_output) {
    big_integer value;
    value.assign_string("-000123");
    EXPECT_EQ(value.to_string(), "-123");
    std::ostringstream out;
    out << value;
    EXPECT_EQ(out.str(), "-123");
    EXPECT_EQ(fmt::format("{}", value), "-123");
    // The length 4 keeps the zero byte inside the string, and splitting the literal stops \0 and 3
    // from being read as one octal escape.
    EXPECT_EQ(error_of([&] { value.assign_string(std::string("12\0" "3", 4)); }), "mbedtls: invalid characters");
    EXPECT_EQ(error_of([&] { value.assign_string("1.5"); }), "mbedtls: invalid characters");
    EXPECT_EQ(value.to_string(), "-123");
}

TEST(big_integer_test, swap_and_magnitude) {
    big_integer a(1);
    big_integer b(-2);
    swap(a, b);
    EXPECT_EQ(a.to_string(), "-2");
    EXPECT_EQ(b.to_string(), "1");
    EXPECT_EQ(a.get_magnitude().m_ptr, std::vector<std::uint32_t>{2});
    EXPECT_EQ(a.get_sign(), detail::NEGATIVE);
}

}  // namespace
}  // namespace corvane
