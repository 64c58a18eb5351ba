/*
 * Checks big_decimal, a big integer paired with a 16-bit scale and worth unscaled / 10^scale.
 * Small helpers build values, parse and print them, and turn exceptions into text, so most tests
 * are tables of inputs with the expected unscaled value and scale. Results are written to an
 * output argument, which may be the operand itself and must keep its old value in the failure
 * cases tested. Equal values may differ in scale, so the tests check the exact form and not just
 * the amount.
 */
#include "corvane/common/big_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/common/corvane_error.h"
#include "tests/corvane/common/hex_bytes.h"

namespace corvane {
namespace {

using testing::from_hex;
using testing::to_hex;

big_decimal dec(const char* unscaled, std::int16_t scale) { return big_decimal(big_integer(std::string(unscaled)), scale); }

big_decimal parse(const std::string& text) {
    big_decimal value;
    value.assign_string(text.data(), static_cast<int>(text.size()));
    return value;
}

std::string text_of(const big_decimal& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Runs the action and returns the message of a corvane_error, or a fixed text if nothing was
// thrown. Other exception types pass through and fail the test.
std::string error_of(auto&& action) {
    try {
        action();
    } catch (const corvane_error& e) {
        return e.what();
    }
    return "no exception";
}

// Besides the form, this checks that zero carries no minus sign, whichever operation produced it.
void expect_form(const big_decimal& value, const char* unscaled, std::int16_t scale) {
    EXPECT_EQ(value.get_unscaled_value().to_string(), unscaled);
    EXPECT_EQ(value.get_scale(), scale);
    EXPECT_FALSE(value.is_zero() && value.is_negative());
}

TEST(big_decimal_bytes_test, scale_then_magnitude) {
    // The scale comes first as two little-endian bytes, then the unscaled value as the shortest
    // big-endian two's complement. For 128 with scale -2 that is FE FF and 00 80; the leading 00
    // keeps 80 from reading as negative.
    const struct {
        const char* unscaled;
        std::int16_t scale;
        const char* hex;
    } cases[] = {
        {"15", 1, "01000F"},        {"-1", 2, "0200FF"},          {"0", 5, "050000"},
        {"128", -2, "FEFF0080"},    {"-129", 300, "2C01FF7F"},     {"1", -32768, "008001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto value = dec(c.unscaled, c.scale);
        ASSERT_EQ(value.byte_size(), std::string(c.hex).size() / 2);
        std::vector<std::byte> out(value.byte_size());
        value.store_bytes(out.data());
        EXPECT_EQ(to_hex(out), c.hex);
        const auto bytes = from_hex(c.hex);
        expect_form(big_decimal(bytes.data(), bytes.size()), c.unscaled, c.scale);
    }
}

// A value needs two scale bytes and at least one more. Anything shorter reads as zero instead of
// failing, and a lone byte is not taken as a scale.
TEST(big_decimal_bytes_test, short_input_reads_as_zero) {
    for (const char* hex : {"", "05", "0500"}) {
        SCOPED_TRACE(hex);
        const auto bytes = from_hex(hex);
        const big_decimal value(bytes.data(), bytes.size());
        EXPECT_TRUE(value.is_zero());
    }
    const auto one_byte = from_hex("05");
    EXPECT_EQ(big_decimal(one_byte.data(), one_byte.size()).get_scale(), 0);
    // The scale is followed by 40001 zero bytes. The value would be zero, yet the constructor has
    // to throw.
    const auto bad = from_hex("0100" + std::string(80002, '0'));
    EXPECT_EQ(error_of([&] { big_decimal(bad.data(), bad.size()); }), "mbedtls: alloc failed");
}

TEST(big_decimal_test, set_scale) {
    // Lowering the scale cuts digits off towards zero without rounding: 1.99 becomes 1 and -1.99
    // becomes -1. Raising it multiplies: 7 from scale -2 to 1 is 7 * 10^3 = 7000.
    const struct {
        const char* unscaled;
        std::int16_t scale;
        std::int16_t new_scale;
        const char* expected;
    } cases[] = {
        {"15", 1, 2, "150"},   {"199", 2, 0, "1"},   {"-199", 2, 0, "-1"}, {"5", 0, -1, "0"},
        {"-5", 0, -1, "0"},    {"7", -2, 1, "7000"}, {"0", 3, 0, "0"},     {"12345", 2, 2, "12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unscaled);
        SCOPED_TRACE(c.new_scale);
        const auto value = dec(c.unscaled, c.scale);
        // The result starts with unrelated contents, so leftovers from an earlier value would
        // show.
        big_decimal res = dec("999", 9);
        value.set_scale(c.new_scale, res);
        expect_form(res, c.expected, c.new_scale);
        auto in_place = value;
        // Source and result are the same object, so the source must not be overwritten while it is
        // still needed.
        in_place.set_scale(c.new_scale, in_place);
        expect_form(in_place, c.expected, c.new_scale);
    }
}

TEST(big_decimal_test, compare_by_value) {
    const struct {
        big_decimal a;
        big_decimal b;
        int expected;
    } cases[] = {
        {dec("150", 2), dec("15", 1), 0},
        {dec("0", 5), dec("0", 0), 0},
        {dec("-1", 1), dec("0", 0), -1},
        {dec("-1", 3), dec("0", 7), -1},
        {dec("1", 0), dec("999", 3), 1},
        {dec("-1", 0), dec("-999", 3), -1},
        {dec("1000", 3), dec("1", 0), 0},
        {dec("1001", 3), dec("1", 0), 1},
        {dec("-1001", 3), dec("-1", 0), -1},
        {dec("999", 3), dec("1", 0), -1},
        {dec("5", -2), dec("500", 0), 0},
        {dec("12", 0), dec("13", 0), -1},
        // Scale gaps far beyond what rescaling could hold.
        {dec("1", 32767), dec("1", -32768), -1},
        {dec("-1", 32767), dec("-1", -32768), 1},
        {dec("1", -32768), dec("0", 32767), 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].a.compare(cases[i].b), cases[i].expected);
        // Swapping the operands has to flip the sign, which also covers the branches where the
        // other side has the larger scale.
        EXPECT_EQ(cases[i].b.compare(cases[i].a), -cases[i].expected);
    }
}

// Here 10^30000 at scale 30000 is exactly 1. Adding one unit keeps 30001 digits, so the magnitude
// still matches that of 1 and the last digit has to decide. Subtracting one leaves 30000 nines,
// which is just below 1.
TEST(big_decimal_test, compare_with_equal_exponents_and_a_wide_gap) {
    big_integer power;
    big_integer::get_power_of_ten(30000, power);
    const big_decimal one_long(power, 30000);
    EXPECT_EQ(one_long.compare(dec("1", 0)), 0);
    big_integer above;
    power.add(big_integer(1), above);
    EXPECT_EQ(big_decimal(above, 30000).compare(dec("1", 0)), 1);
    big_integer below;
    power.subtract(big_integer(1), below);
    EXPECT_EQ(big_decimal(below, 30000).compare(dec("1", 0)), -1);
    EXPECT_EQ(dec("1", 0).compare(big_decimal(below, 30000)), 1);
}

// The operand with the smaller scale is raised first: 1.5 + 2.25 becomes 150 + 225 = 375 at scale
// 2. A zero sum keeps that scale too.
TEST(big_decimal_test, add_and_subtract_at_the_larger_scale) {
    const auto a = dec("15", 1);
    const auto b = dec("225", 2);
    big_decimal res;
    a.add(b, res);
    expect_form(res, "375", 2);
    a.subtract(b, res);
    expect_form(res, "-75", 2);
    dec("-5", 1).add(dec("50", 2), res);
    expect_form(res, "0", 2);
    auto self = dec("5", -1);
    self.add(self, self);
    expect_form(self, "10", -1);
}

TEST(big_decimal_test, multiply_adds_scales) {
    big_decimal res;
    dec("15", 1).multiply(dec("-3", 2), res);
    expect_form(res, "-45", 3);
    dec("0", 1).multiply(dec("-3", 2), res);
    expect_form(res, "0", 3);
    res = dec("7", 0);
    // The scales add up to 40000, beyond the 16-bit maximum of 32767; the next line passes the
    // lower limit with -40000. Both must fail before the result is touched.
    EXPECT_EQ(error_of([&] { dec("1", 20000).multiply(dec("1", 20000), res); }), "mbedtls: not acceptable");
    EXPECT_EQ(error_of([&] { dec("1", -20000).multiply(dec("1", -20000), res); }), "mbedtls: not acceptable");
    expect_form(res, "7", 0);
}

TEST(big_decimal_test, divide) {
    // In these rows the result's scale is the larger of 6 and the dividend's scale + the divisor's
    // digits + 1. Dividing 1 by the ten-digit 1234567890 gives 0 + 10 + 1 = 11, and -1 at scale 6
    // divided by 3 gives 6 + 1 + 1 = 8.
    const struct {
        big_decimal dividend;
        big_decimal divisor;
        const char* unscaled;
        std::int16_t scale;
    } cases[] = {
        {dec("1", 0), dec("3", 0), "333333", 6},
        {dec("2", 0), dec("3", 0), "666666", 6},
        {dec("100", 2), dec("3", 0), "333333", 6},
        {dec("10", 0), dec("4", 0), "2500000", 6},
        {dec("-1", 0), dec("3", 0), "-333333", 6},
        {dec("1", 0), dec("-3", 0), "-333333", 6},
        {dec("1", 0), dec("1234567890", 0), "81", 11},
        {dec("1", 0), dec("3", 1), "3333330", 6},
        {dec("1", 0), dec("1", -2), "10000", 6},
        {dec("40", 1), dec("2", 0), "2000000", 6},
        {dec("-1", 6), dec("3", 0), "-33", 8},
        {dec("-1", 0), dec("9", -5), "-1", 6},
        {dec("-1", 0), dec("9", -7), "0", 6},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        big_decimal res;
        // Quotients are cut towards zero, so 2 / 3 ends in 6 and not 7. For 1 / 0.3 the expected
        // 3333330 is 1000000 / 3 = 333333, then times ten for the divisor's scale.
        cases[i].dividend.divide(cases[i].divisor, res);
        expect_form(res, cases[i].unscaled, cases[i].scale);
    }
    auto self = dec("9", 0);
    self.divide(self, self);
    expect_form(self, "1000000", 6);
}

TEST(big_decimal_test, divide_failures_keep_the_result) {
    big_decimal res = dec("42", 1);
    EXPECT_EQ(error_of([&] { dec("1", 0).divide(dec("0", 3), res); }), "mbedtls: division by zero");
    // The result would need a scale above 32767, so the division is refused although the divisor
    // is valid.
    EXPECT_EQ(error_of([&] { dec("1", 32767).divide(dec("3", 0), res); }), "mbedtls: not acceptable");
    expect_form(res, "42", 1);
}

TEST(big_decimal_text_test, output) {
    // A positive scale keeps trailing zeros (-1.0) and pads with leading ones (0.005), while a
    // negative scale appends zeros. Zero prints as a bare 0 whatever its scale, so the text does
    // not preserve that scale.
    const struct {
        const char* unscaled;
        std::int16_t scale;
        const char* text;
    } cases[] = {
        {"12345", 2, "123.45"}, {"5", 3, "0.005"},    {"-5", 3, "-0.005"}, {"5", -2, "500"},
        {"0", 2, "0"},          {"0", -3, "0"},       {"123", 3, "0.123"}, {"-123", 2, "-1.23"},
        {"7", 0, "7"},          {"-10", 1, "-1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(dec(c.unscaled, c.scale)), c.text);
    }
    EXPECT_EQ(fmt::format("{}", dec("12345", 2)), "123.45");
}

TEST(big_decimal_text_test, input) {
    // The scale is the number of fraction digits minus the exponent: 1.5E3 gives 1 - 3 = -2.
    // Reading stops quietly at a foreign character after the digits, so "12x" is 12, and "  1"
    // with its leading blanks is 0.
    const struct {
        const char* text;
        const char* unscaled;
        std::int16_t scale;
    } cases[] = {
        {"123.45", "12345", 2}, {"1e-07", "1", 7},     {"1e+20", "1", -20},  {"-0.005", "-5", 3},
        {"0.00", "0", 2},       {"-0.00", "0", 2},     {"12x", "12", 0},     {"", "0", 0},
        {"1.5E3", "15", -2},    {"  1", "0", 0},       {"100", "100", 0},    {"3.", "3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expect_form(parse(c.text), c.unscaled, c.scale);
    }
    // Errors are kept for a second point, a leading plus, an exponent without digits or too large
    // to read, and a scale that does not fit 16 bits.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"1.2.3", "mbedtls: invalid characters"},
        {"1e", "mbedtls: invalid characters"},
        {"1ex", "mbedtls: invalid characters"},
        {"+1", "mbedtls: invalid characters"},
        {"1e99999999999", "mbedtls: invalid characters"},
        {"1e40000", "mbedtls: not acceptable"},
        {"1e-32768", "mbedtls: not acceptable"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of([&] { parse(c.text); }), c.message);
    }
    // The exponent limits are uneven because the scale is the negated exponent: -32767 gives scale
    // 32767, and 32768 gives -32768, the two ends of the range.
    expect_form(parse("1e-32767"), "1", 32767);
    expect_form(parse("1e32768"), "1", -32768);
}

TEST(big_decimal_test, assign_double) {
    // The decimal digits are the short form that identifies the double, not its full binary
    // expansion: 0.1 becomes 1 at scale 1, and a third keeps sixteen digits.
    const struct {
        double x;
        const char* unscaled;
        std::int16_t scale;
    } cases[] = {
        {0.1, "1", 1},        {1e-7, "1", 7},   {123.456, "123456", 3}, {1e20, "1", -20},
        {-2.5, "-25", 1},     {-0.0, "0", 0},   {1.0 / 3, "3333333333333333", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        big_decimal value;
        value.assign_double(c.x);
        expect_form(value, c.unscaled, c.scale);
    }
    for (double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        big_decimal value = dec("4", 0);
        // NaN and the infinities have no decimal form. The throw must come before the old value is
        // changed.
        EXPECT_EQ(error_of([&] { value.assign_double(x); }), "mbedtls: bad input data");
        expect_form(value, "4", 0);
    }
}

TEST(big_decimal_test, queries_and_integers) {
    big_decimal value;
    value.assign_int64(-1000);
    expect_form(value, "-1000", 0);
    // Precision counts digits without the sign, and zero counts as one digit.
    EXPECT_EQ(value.get_precision(), 4);
    EXPECT_TRUE(value.is_negative());
    EXPECT_FALSE(value.is_positive());
    // Through a signed 64-bit integer this value would turn into -1.
    value.assign_uint64(std::numeric_limits<std::uint64_t>::max());
    expect_form(value, "18446744073709551615", 0);
    EXPECT_TRUE(value.is_positive());
    value.negate();
    EXPECT_TRUE(value.is_negative());
    expect_form(big_decimal(-7), "-7", 0);
    big_decimal zero = dec("0", 2);
    zero.negate();
    EXPECT_FALSE(zero.is_negative());
    EXPECT_EQ(zero.get_precision(), 1);
}

}  // namespace
}  // namespace corvane
