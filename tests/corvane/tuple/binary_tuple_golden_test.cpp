// The exact bytes of the binary tuple format, element type by element type,
// and the offset width at its thresholds.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/tuple/binary_tuple_builder.h"
#include "corvane/tuple/binary_tuple_parser.h"
#include "tests/corvane/tuple/tuple_test_util.h"

namespace {

using namespace corvane;
using tuple_test::from_hex;
using tuple_test::same;
using tuple_test::to_hex;
using builder = binary_tuple_builder;
using parser = binary_tuple_parser;

// One row of the table. Claim and append are held as functions on a builder and decoding as a
// predicate on the element, so values of unlike types can sit in one vector. claim has to run
// before append with the same value, since the tuple is sized from the claims.
struct golden_case {
    std::string name;
    std::function<void(builder&)> claim;
    std::function<void(builder&)> append;
    std::string element_hex;
    std::function<bool(bytes_view)> decodes_back;
};

// `expected` is what the decoder must give; it differs from `value` only where
// the format does not keep a representation (a zero decimal's scale).
template <typename T, typename Claim, typename Append, typename Get>
golden_case make(std::string name, T value, Claim claim, Append append, Get get, std::string hex, T expected) {
    // The lambdas capture the value and the member pointers by copy and so outlive this call. A
    // bytes_view is copied as a view only; its bytes still belong to the caller.
    return {std::move(name), [=](builder& b) { (b.*claim)(value); }, [=](builder& b) { (b.*append)(value); },
            std::move(hex), [=](bytes_view element) { return same<T>(get(element), expected); }};
}

template <typename T, typename Claim, typename Append, typename Get>
golden_case make(std::string name, T value, Claim claim, Append append, Get get, std::string hex) {
    return make(std::move(name), value, claim, append, get, std::move(hex), value);
}

golden_case i8(std::int8_t v, std::string hex) {
    return make("int8 " + std::to_string(v), v, &builder::claim_int8, &builder::append_int8, &parser::get_int8, hex);
}
golden_case i16(std::int16_t v, std::string hex) {
    return make("int16 " + std::to_string(v), v, &builder::claim_int16, &builder::append_int16, &parser::get_int16,
                hex);
}
golden_case i32(std::int32_t v, std::string hex) {
    return make("int32 " + std::to_string(v), v, &builder::claim_int32, &builder::append_int32, &parser::get_int32,
                hex);
}
golden_case i64(std::int64_t v, std::string hex) {
    return make("int64 " + std::to_string(v), v, &builder::claim_int64, &builder::append_int64, &parser::get_int64,
                hex);
}
golden_case dbl(std::string name, double v, std::string hex) {
    return make("double " + name, v, &builder::claim_double, &builder::append_double, &parser::get_double, hex);
}
// `text` is a literal, so the view stays valid as long as the table.
golden_case varlen(std::string name, std::string_view text, std::string hex) {
    const bytes_view value(reinterpret_cast<const std::byte*>(text.data()), text.size());
    return make("varlen " + name, value, &builder::claim_varlen, &builder::append_varlen, &parser::get_varlen, hex);
}
// Three bytes, lowest first: day in bits 0-4, month in bits 5-8, and the year above them as a
// signed number. For 2024-03-15, 15 + 3 * 32 + 2024 * 512 = 0x0FD06F, stored as 6F D0 0F.
golden_case date(std::int32_t y, std::int8_t m, std::int8_t d, std::string hex) {
    return make("date " + std::to_string(y), corvane_date(y, m, d), &builder::claim_date, &builder::append_date,
                &parser::get_date, hex);
}
// The fraction decides the length. Whole milliseconds take 10 bits in a 4-byte form, whole
// microseconds 20 bits in 5 bytes, anything finer 30 bits in 6 bytes; seconds (6 bits), minutes
// (6) and hours (5) sit above. For 10:20:30 with no fraction, 30 << 10 | 20 << 16 | 10 << 22 =
// 0x02947800, stored as 00 78 94 02.
golden_case time(std::int32_t nano, std::string hex) {
    return make("time 10:20:30 nano " + std::to_string(nano), corvane_time(10, 20, 30, nano),
                &builder::claim_time, &builder::append_time, &parser::get_time, hex);
}
// The date's 3 bytes come first, followed by the time in whichever form its fraction needs, so the
// element has 7, 8 or 9 bytes.
golden_case date_time(std::int32_t nano, std::string hex) {
    return make("datetime nano " + std::to_string(nano),
                corvane_date_time(corvane_date(2024, 3, 15), corvane_time(10, 20, 30, nano)),
                &builder::claim_date_time, &builder::append_date_time, &parser::get_date_time, hex);
}
// The three fields share one width, the smallest of 1, 2 or 4 bytes that holds the widest of them:
// 200 does not fit a signed byte, so 1/200/3 takes 6 bytes. The length, 3, 6 or 12, tells the
// forms apart.
golden_case period(std::int32_t y, std::int32_t m, std::int32_t d, std::string hex) {
    return make("period " + std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d),
                corvane_period(y, m, d), &builder::claim_period, &builder::append_period, &parser::get_period, hex);
}
// Seconds take 8 bytes; the 4 bytes of nanoseconds follow only when they are not zero, so the
// length is 8 or 12. Durations are laid out the same way.
golden_case timestamp(std::int64_t s, std::int32_t n, std::string hex) {
    return make("timestamp " + std::to_string(s) + "." + std::to_string(n), corvane_timestamp(s, n),
                &builder::claim_timestamp, &builder::append_timestamp, &parser::get_timestamp, hex);
}
golden_case duration(std::int64_t s, std::int32_t n, std::string hex) {
    return make("duration " + std::to_string(s) + "." + std::to_string(n), corvane_duration(s, n),
                &builder::claim_duration, &builder::append_duration, &parser::get_duration, hex);
}

using claim_integer = void (builder::*)(const big_integer&);
using append_integer = void (builder::*)(const big_integer&);
using claim_decimal = void (builder::*)(const big_decimal&);
using append_decimal = void (builder::*)(const big_decimal&);

// claim_number and append_number are overloaded for big_integer and big_decimal, and a template
// argument cannot be deduced from such a name, so the cast picks one. The bytes are big-endian,
// unlike the fixed integers: 128 is 00 80 here and 80 00 as an int64.
golden_case number(std::int64_t v, std::string hex) {
    return make("number " + std::to_string(v), big_integer(v), static_cast<claim_integer>(&builder::claim_number),
                static_cast<append_integer>(&builder::append_number), &parser::get_number, hex);
}
golden_case decimal(std::int64_t unscaled, std::int16_t scale, std::string hex, std::int16_t read_scale) {
    return make("decimal " + std::to_string(unscaled) + "e-" + std::to_string(scale),
                big_decimal(big_integer(unscaled), scale), static_cast<claim_decimal>(&builder::claim_number),
                static_cast<append_decimal>(&builder::append_number),
                [](bytes_view e) { return parser::get_decimal(e); }, hex,
                big_decimal(big_integer(unscaled), read_scale));
}

// Fixed integers shrink to the smallest of 1, 2, 4 or 8 bytes that keeps the signed value,
// whatever their declared type: int64 127 is 7F, while 128 needs 80 00. Rows on either side of a
// limit pin down where the width changes.
std::vector<golden_case> golden_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A double is stored as a 4-byte float when the conversion loses nothing: 0.5, -0.0 and
    // infinity are, 0.1 and 1e300 are not, and NaN keeps 8 bytes. A varlen that is empty or begins
    // with 80 gets an extra 80 in front, so a present value does not end up with length 0, which
    // is how NULL looks. A uuid is two 64-bit halves, high half first, each with its lowest byte
    // first.
    return {
        make("bool true", true, &builder::claim_bool, &builder::append_bool, &parser::get_bool, "01"),
        make("bool false", false, &builder::claim_bool, &builder::append_bool, &parser::get_bool, "00"),
        i8(-1, "FF"),
        i8(127, "7F"),
        i16(-1, "FF"),
        i16(127, "7F"),
        i16(-128, "80"),
        i16(128, "80 00"),
        i16(300, "2C 01"),
        i16(-32768, "00 80"),
        i32(-129, "7F FF"),
        i32(-32768, "00 80"),
        i32(32768, "00 80 00 00"),
        i32(std::numeric_limits<std::int32_t>::min(), "00 00 00 80"),
        i64(0, "00"),
        i64(127, "7F"),
        i64(128, "80 00"),
        i64(-32768, "00 80"),
        i64(32768, "00 80 00 00"),
        i64(-2147483648LL, "00 00 00 80"),
        i64(2147483648LL, "00 00 00 80 00 00 00 00"),
        i64(std::numeric_limits<std::int64_t>::min(), "00 00 00 00 00 00 00 80"),
        make("float 1", 1.0F, &builder::claim_float, &builder::append_float, &parser::get_float, "00 00 80 3F"),
        dbl("0.5", 0.5, "00 00 00 3F"),
        dbl("-0.0", -0.0, "00 00 00 80"),
        dbl("infinity", inf, "00 00 80 7F"),
        dbl("0.1", 0.1, "9A 99 99 99 99 99 B9 3F"),
        dbl("1e300", 1e300, "9C 75 00 88 3C E4 37 7E"),
        dbl("NaN", nan, "00 00 00 00 00 00 F8 7F"),
        varlen("empty", "", "80"),
        varlen("0x80", "\x80", "80 80"),
        varlen("0x80 a", "\x80"
                         "a",
               "80 80 61"),
        varlen("abc", "abc", "61 62 63"),
        varlen("0x7F", "\x7F", "7F"),
        date(2024, 3, 15, "6F D0 0F"),
        date(-1, 12, 31, "9F FF FF"),
        date(0, 1, 1, "21 00 00"),
        time(0, "00 78 94 02"),
        time(500000, "F4 01 E0 51 0A"),
        time(123, "7B 00 00 80 47 29"),
        time(999000000, "E7 7B 94 02"),
        date_time(0, "6F D0 0F 00 78 94 02"),
        date_time(500000, "6F D0 0F F4 01 E0 51 0A"),
        date_time(123, "6F D0 0F 7B 00 00 80 47 29"),
        timestamp(1, 0, "01 00 00 00 00 00 00 00"),
        timestamp(1, 5, "01 00 00 00 00 00 00 00 05 00 00 00"),
        timestamp(-1, 999999999, "FF FF FF FF FF FF FF FF FF C9 9A 3B"),
        duration(86400, 0, "80 51 01 00 00 00 00 00"),
        duration(-2, -7, "FE FF FF FF FF FF FF FF F9 FF FF FF"),
        period(1, 2, 3, "01 02 03"),
        period(-1, 2, -128, "FF 02 80"),
        period(1, 200, 3, "01 00 C8 00 03 00"),
        period(-300, 0, 32767, "D4 FE 00 00 FF 7F"),
        period(1, 2, 70000, "01 00 00 00 02 00 00 00 70 11 01 00"),
        period(std::numeric_limits<std::int32_t>::min(), 0, -1, "00 00 00 80 00 00 00 00 FF FF FF FF"),
        make("uuid", uuid(0x0102030405060708, -2), &builder::claim_uuid, &builder::append_uuid, &parser::get_uuid,
             "08 07 06 05 04 03 02 01 FE FF FF FF FF FF FF FF"),
        number(0, "00"),
        number(127, "7F"),
        number(128, "00 80"),
        number(-1, "FF"),
        number(-128, "80"),
        number(-129, "FF 7F"),
        number(-256, "FF 00"),
        decimal(12345, 2, "02 00 30 39", 2),
        decimal(-15, 1, "01 00 F1", 1),
        decimal(7, -3, "FD FF 07", -3),
        decimal(0, 3, "00 00 00", 0),
    };
}

TEST(binary_tuple_golden, one_element_tuples) {
    builder b(1);
    for (const golden_case& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // The order matters: start clears the previous case, the claims add up sizes, layout
        // follows once the total and thus the offset width is known, and the appends repeat the
        // sequence of the claims.
        b.start();
        c.claim(b);
        b.layout();
        c.append(b);
        const std::vector<std::byte> element = from_hex(c.element_hex);
        // A header of 00 means one-byte offsets, and the single entry is the end of the element,
        // here its size; this holds while elements stay below 256 bytes.
        std::vector<std::byte> expected{std::byte{0x00}, static_cast<std::byte>(element.size())};
        expected.insert(expected.end(), element.begin(), element.end());
        ASSERT_EQ(to_hex(b.build()), to_hex(expected));

        parser p(1, b.build());
        const bytes_view got = p.get_next();
        EXPECT_EQ(got.size(), element.size());
        EXPECT_TRUE(c.decodes_back(got));
        EXPECT_EQ(p.num_parsed_elements(), 1);
    }
}

TEST(binary_tuple_golden, empty_and_escaped_values_read_back) {
    // A lone 80 marks an empty value: length 0 but a non-null pointer. In 80 80 the first byte is
    // the marker and only the second is data.
    const bytes_view empty = parser::get_varlen(bytes_view(from_hex("80")));
    EXPECT_TRUE(empty.empty());
    EXPECT_NE(empty.data(), nullptr);  // present, not NULL
    EXPECT_EQ(to_hex(parser::get_varlen(bytes_view(from_hex("80 80")))), "80");
    // A value that the writer would have escaped is still read when it is not.
    EXPECT_EQ(to_hex(parser::get_varlen(bytes_view(from_hex("61")))), "61");
}

TEST(binary_tuple_golden, nulls_and_mixed_elements) {
    builder nulls(3);
    nulls.start();
    nulls.claim_null();
    nulls.claim_null();
    nulls.claim_null();
    nulls.layout();
    nulls.append_null();
    nulls.append_null();
    nulls.append_null();
    // The header and three end offsets of 0, with no value bytes: an element whose end equals the
    // previous end is NULL, and the parser returns a null pointer for it.
    EXPECT_EQ(to_hex(nulls.build()), "00 00 00 00");
    parser np(3, nulls.build());
    for (int i = 0; i < 3; ++i) {
        const bytes_view v = np.get_next();
        EXPECT_TRUE(v.empty());
        EXPECT_EQ(v.data(), nullptr);
    }

    builder mixed(3);
    mixed.start();
    mixed.claim_int32(1);
    mixed.claim_null();
    mixed.claim_varlen(bytes_view(std::string("ab")));
    mixed.layout();
    mixed.append_int32(1);
    mixed.append_null();
    const std::string ab("ab");
    mixed.append_varlen(bytes_view(ab));
    // The ends are 01, 01 and 03: the repeated 01 makes the middle element NULL, and the text
    // fills the last two bytes of the value area.
    EXPECT_EQ(to_hex(mixed.build()), "00 01 01 03 01 61 62");

    builder none(0);
    none.start();
    none.layout();
    EXPECT_EQ(to_hex(none.build()), "00");
    parser zero(0, none.build());
    EXPECT_EQ(zero.get_size(), 1U);
    EXPECT_EQ(zero.num_elements(), 0);
}

TEST(binary_tuple_golden, append_bytes_writes_without_escape) {
    builder b(2);
    const std::vector<std::byte> raw = from_hex("80 01");
    b.start();
    b.claim_varlen(bytes_view(raw.data(), 1));  // one byte more than the raw write: two bytes
    b.claim_int8(0);
    b.layout();
    // append_bytes copies its input as it is, so the claim has to have reserved exactly that
    // length. Claiming the single byte 80 counted its escape too, which gives the 2 bytes written
    // here and the ends 2 and 3.
    b.append_bytes(bytes_view(raw));
    b.append_int8(5);
    EXPECT_EQ(to_hex(b.build()), "00 02 03 80 01 05");
}

TEST(binary_tuple_golden, pointer_appends_use_the_same_widths) {
    const std::int8_t a = -2;
    const std::int16_t b16 = 200;
    const std::int32_t c = -70000;
    const std::int64_t d = 5;
    builder b(4);
    b.start();
    b.claim_int8(a);
    b.claim_int16(b16);
    b.claim_int32(c);
    b.claim_int64(d);
    b.layout();
    // The claims took values and these take pointers, yet both must choose the same width. 200
    // does not fit a signed byte and takes C8 00, -70000 takes four bytes and the int64 5 takes
    // one, so the ends are 1, 3, 7 and 8.
    b.append_int8_ptr(&a);
    b.append_int16_ptr(&b16);
    b.append_int32_ptr(&c);
    b.append_int64_ptr(&d);
    EXPECT_EQ(to_hex(b.build()), "00 01 03 07 08 FE C8 00 90 EE FE FF 05");
}

// Widths of the offset entries at the thresholds of the value-area size.
TEST(binary_tuple_golden, entry_width_switches_at_the_thresholds) {
    struct width_case {
        std::size_t value_area;
        std::size_t width;
        std::uint8_t header;
    };
    // Headers 0, 1 and 2 stand for entries of 1, 2 and 4 bytes, that is 1 << header. The largest
    // entry is the size of the value area, so 255 still fits one byte and 256 does not.
    for (const width_case& c : {width_case{255, 1, 0}, width_case{256, 2, 1}, width_case{65535, 2, 1},
                                width_case{65536, 4, 2}}) {
        SCOPED_TRACE(c.value_area);
        // A first value of value_area - 1 bytes and a second, escaped empty one.
        const std::string first(c.value_area - 1, 'a');
        const std::string second;
        builder b(2);
        b.start();
        b.claim_varlen(bytes_view(first));
        b.claim_varlen(bytes_view(second));
        b.layout();
        b.append_varlen(bytes_view(first));
        b.append_varlen(bytes_view(second));
        const std::vector<std::byte>& tuple = b.build();
        ASSERT_EQ(tuple.size(), 1 + 2 * c.width + c.value_area);
        EXPECT_EQ(static_cast<std::uint8_t>(tuple[0]), c.header);
        std::size_t second_end = 0;
        for (std::size_t i = 0; i < c.width; ++i) {
            // The second entry starts after the header and the first entry and is stored lowest
            // byte first. Ends count from the start of the value area, so the last one equals its
            // size.
            second_end |= std::size_t{static_cast<std::uint8_t>(tuple[1 + c.width + i])} << (8 * i);
        }
        EXPECT_EQ(second_end, c.value_area);

        parser p(2, bytes_view(tuple));
        EXPECT_EQ(parser::get_varlen(p.get_next()).size(), first.size());
        EXPECT_TRUE(parser::get_varlen(p.get_next()).empty());
    }
}

// The reader takes every entry width, 8 bytes included, which the writer never uses.
TEST(binary_tuple_golden, reader_accepts_every_entry_width) {
    // The same two elements, 01 and 03 07, with ends 1 and 3, once for each entry width; only the
    // header and the padding of the entries change.
    const char* const forms[] = {
        "00 01 03 01 03 07",
        "01 01 00 03 00 01 03 07",
        "02 01 00 00 00 03 00 00 00 01 03 07",
        "03 01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 01 03 07",
    };
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        const std::vector<std::byte> tuple = from_hex(form);
        parser p(2, bytes_view(tuple));
        EXPECT_EQ(p.get_size(), tuple.size());
        EXPECT_EQ(parser::get_int8(p.get_next()), 1);
        EXPECT_EQ(to_hex(p.get_next()), "03 07");
        EXPECT_EQ(parser::get_int16(bytes_view(from_hex("03 07"))), 0x0703);
    }
    // Bits 2-7 of the header are ignored.
    const std::vector<std::byte> flagged = from_hex("FC 01 05");
    // 0xFC & 3 is 0, so the entry is one byte wide: end 01, value 05.
    parser p(1, bytes_view(flagged));
    EXPECT_EQ(parser::get_int8(p.get_next()), 5);
}

TEST(binary_tuple_golden, trailing_bytes_are_cut_off) {
    const std::vector<std::byte> tuple = from_hex("00 01 2A EE EE");
    parser p(1, bytes_view(tuple));
    // The last end offset gives the real length: 1 header byte + 1 entry byte + 1 value byte = 3,
    // so both EE bytes fall outside.
    EXPECT_EQ(p.get_size(), 3U);
    EXPECT_EQ(to_hex(p.get_tuple()), "00 01 2A");
}

// The element's length tells the reader which form it has, and short integers are sign-extended:
// 00 80 is 0x8000 and becomes -32768. Four bytes for a double are read as a float, and eight bytes
// for a timestamp mean zero nanoseconds.
TEST(binary_tuple_golden, short_forms_are_widened) {
    EXPECT_EQ(parser::get_int64(bytes_view(from_hex("FF"))), -1);
    EXPECT_EQ(parser::get_int64(bytes_view(from_hex("00 80"))), -32768);
    EXPECT_EQ(parser::get_int32(bytes_view(from_hex("FF 7F"))), 32767);
    EXPECT_EQ(parser::get_double(bytes_view(from_hex("00 00 C0 3F"))), 1.5);
    EXPECT_EQ(parser::get_timestamp(bytes_view(from_hex("05 00 00 00 00 00 00 00"))).get_nano(), 0);
    EXPECT_TRUE(parser::get_bool(bytes_view(from_hex("02"))));
    const corvane_period p = parser::get_period(bytes_view(from_hex("FF FE 80")));
    EXPECT_TRUE(same(p, corvane_period(-1, -2, -128)));
}

// Fields outside their packed widths are cut to their bits instead of spilling
// into the neighbouring field; valid values are unaffected (golden table above).
TEST(binary_tuple_golden, out_of_range_fields_keep_to_their_bits) {
    struct packed_case {
        const char* name;
        std::function<void(builder&)> claim;
        std::function<void(builder&)> append;
        const char* element_hex;
    };
    const corvane_date bad_month(2024, -1, 15);  // month 15, day 15
    // Only the low 5 bits of the day are kept, 40 - 32 = 8. 20000 fits the 15 year bits but sets
    // the highest, which is the sign when read, so it comes back as -12768.
    const corvane_date bad_day_year(20000, 1, 40);  // year 20000 - 32768 when read, day 8
    const corvane_time bad_hour(-1, 0, 0, 0);  // hour 31
    // 40 - 32 = 8 hours, 70 - 64 = 6 minutes, -1 gives 63 seconds, and 2000 ms - 1024 = 976 in the
    // 10-bit field.
    const corvane_time bad_fields(40, 70, -1, 2000000000);  // 8:06:63, 976 ms
    const corvane_time bad_micros(0, 0, 0, -1000);  // 5-byte form, 2^20 - 1 us
    const packed_case cases[] = {
        {"date month", [&](builder& b) { b.claim_date(bad_month); }, [&](builder& b) { b.append_date(bad_month); },
         "EF D1 0F"},
        {"date day and year", [&](builder& b) { b.claim_date(bad_day_year); },
         [&](builder& b) { b.append_date(bad_day_year); }, "28 40 9C"},
        {"time hour", [&](builder& b) { b.claim_time(bad_hour); }, [&](builder& b) { b.append_time(bad_hour); },
         "00 00 C0 07"},
        {"time fields", [&](builder& b) { b.claim_time(bad_fields); }, [&](builder& b) { b.append_time(bad_fields); },
         "D0 FF 06 02"},
        {"time micros", [&](builder& b) { b.claim_time(bad_micros); }, [&](builder& b) { b.append_time(bad_micros); },
         "FF FF 0F 00 00"},
        {"datetime", [&](builder& b) { b.claim_date_time({bad_month, bad_hour}); },
         [&](builder& b) { b.append_date_time({bad_month, bad_hour}); }, "EF D1 0F 00 00 C0 07"},
    };
    builder b(1);
    for (const packed_case& c : cases) {
        SCOPED_TRACE(c.name);
        b.start();
        c.claim(b);
        b.layout();
        c.append(b);
        // Skips the header and the single one-byte entry to reach the element.
        EXPECT_EQ(to_hex(bytes_view(b.build()).substr(2)), c.element_hex);
    }
    EXPECT_EQ(parser::get_date(bytes_view(from_hex("28 40 9C"))).get_year(), 20000 - 32768);
    EXPECT_EQ(parser::get_time(bytes_view(from_hex("D0 FF 06 02"))).get_nano(), 976000000);
}

TEST(binary_tuple_golden, value_area_beyond_32_bits_is_refused) {
    // Only the length and the first byte of a claimed value are looked at.
    const std::byte first{0x61};
    builder b(3);
    b.start();
    b.claim_varlen(bytes_view(&first, 0xFFFFFFF0U));
    b.claim_int64(std::int64_t{1} << 40);  // 8 bytes: 0xFFFFFFF8
    b.claim_int32(100000);                 // 4 bytes: 0xFFFFFFFC
    // Eight more bytes, or four, would carry the total past 0xFFFFFFFF. A refused claim has to
    // leave the total unchanged: after both throws at 0xFFFFFFFC, 2 bytes and then 1 byte still
    // fit.
    EXPECT_THROW(b.claim_int64(std::int64_t{1} << 40), std::length_error);
    EXPECT_THROW(b.claim_varlen(bytes_view(&first, 4)), std::length_error);
    b.claim_int16(300);  // 2 bytes: 0xFFFFFFFE
    b.claim_bool(true);  // the last byte a 32-bit offset can address
    EXPECT_THROW(b.claim_bool(true), std::length_error);

    b.start();
    EXPECT_THROW(b.claim_varlen(bytes_view(&first, std::size_t{0xFFFFFFFF})), std::length_error);
    EXPECT_THROW(builder(-1), std::invalid_argument);
    EXPECT_THROW(b.claim_varlen(bytes_view(&first, std::size_t{1} << 33)), std::length_error);
}

TEST(binary_tuple_golden, decimal_scale_requests) {
    const std::vector<std::byte> bytes = from_hex("01 00 0F");  // 1.5
    const big_decimal same_scale = parser::get_decimal(bytes_view(bytes), 1);
    EXPECT_TRUE(same(same_scale, big_decimal(big_integer(15), 1)));
    // Widening multiplies the unscaled number: 15 * 10^(3 - 1) = 1500, which is still 1.5.
    const big_decimal wider = parser::get_decimal(bytes_view(bytes), 3);
    EXPECT_TRUE(same(wider, big_decimal(big_integer(1500), 3)));
    try {
        // 1.5 has no exact form with scale 0, so the request is refused rather than rounded.
        parser::get_decimal(bytes_view(bytes), 0);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid scale, expected less than or equal to 0, but was 1");
    }
}

}  // namespace
