#include "common/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/material_tuple_schema.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "engine_values.h"
#include "material_test_util.h"
#include "tests/support/edge_elements.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::compare;
using velmora::material_tuple;
using velmora::material_tuple_schema;
using velmora::tuple_view;
using velmora::test::bytes;
using velmora::test::enc;
using velmora::test::enc_decimal;
using velmora::test::enc_number;
using velmora::test::enc_text;
using corvane::corvane_date;
using corvane::corvane_date_time;
using corvane::corvane_duration;
using corvane::corvane_period;
using corvane::corvane_time;
using corvane::corvane_timestamp;
using corvane::uuid;

// Reduces a result to -1, 0 or 1, so that two forms returning different magnitudes can be tested
// for equality: -7 gives 0 - 1 = -1. It also makes negating a result harmless, as INT_MIN never
// reaches the minus sign.
int sign(int v) { return (v > 0) - (v < 0); }

// The two values as the first key element of material tuples at different
// start offsets, compared through constant and non-constant element pointers.
int compare_as_elements(corvane_type type, const bytes& a, const bytes& b) {
    material_tuple_schema schema(1, 1);
    // An element size of 0 marks a type stored with variable length. The flag has to pick the
    // matching detail function, because each of them throws for types of the other kind.
    const bool fixed = schema.append(type, 0).size != 0;
    alignas(8) std::array<std::byte, 64> mem_a{};
    alignas(8) std::array<std::byte, 64> mem_b{};
    const material_tuple ta = velmora::test::lay_out(schema, tuple_view{bytes_view(a)}, mem_a.data());
    // The second tuple starts one byte past an 8-byte boundary while the first starts on one, so a
    // comparison that needs equally aligned operands would not get them here.
    const material_tuple tb = velmora::test::lay_out(schema, tuple_view{bytes_view(b)}, mem_b.data() + 1);
    const std::byte* pa = ta.get_element(0).get_data();
    const std::byte* pb = tb.get_element(0).get_data();
    // Rebuilds a non-const pointer to the same byte from its distance to the start of the buffer,
    // which avoids a const_cast. It relies on the element lying inside that buffer.
    std::byte* qa = mem_a.data() + (pa - mem_a.data());
    std::byte* qb = mem_b.data() + (pb - mem_b.data());
    const int by_const = fixed ? velmora::detail::compare_fixed(type, pa, pb) : velmora::detail::compare_varlen(type, pa, pb);
    const int by_mutable = fixed ? velmora::detail::compare_fixed(type, qa, qb) : velmora::detail::compare_varlen(type, qa, qb);
    // Raw results are compared here, not signs, so both pointer forms must return the very same
    // number.
    EXPECT_EQ(by_const, by_mutable);
    return by_const;
}

// Ascending groups of equal values of one type.
struct order_case {
    corvane_type type;
    // A value in an earlier group sorts before each value in a later one. Values within one group
    // must compare equal even when their bytes differ.
    std::vector<std::vector<bytes>> groups;
};

// Picks values where a plausible but wrong comparison would slip. The decimals 15 at scale 1 and
// 150 at scale 2 are both 1.5 and share a group, while 1 at scale -40 is 10^40 and comes last.
// Timestamps (-1, 999999999) and (0, -1) stay in separate groups, so the fields are compared in
// turn without being normalised. Period (0, INT32_MAX, 0) comes before (1, INT32_MIN, 0) for the
// same reason. The bytes 0x80 and 0xFF sort after "b", so bytes count as unsigned.
std::vector<order_case> order_cases() {
    const double inf = std::numeric_limits<double>::infinity();
    // Built-in comparisons with NaN are false, which would break a total order. The groups
    // therefore place NaN after infinity and treat both of its signs as equal, just as they do
    // with -0.0 and 0.0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    // Groups must be listed in ascending order within a type, since the expected result is
    // computed from their positions alone. For BOOLEAN, the bytes 1, 2 and 0xFF share a group
    // because any non-zero byte counts as true.
    return {
        {corvane_type::BOOLEAN, {{bytes{std::byte{0}}}, {bytes{std::byte{1}}, bytes{std::byte{2}}, bytes{std::byte{0xFF}}}}},
        {corvane_type::INT8, {{enc(std::int8_t{INT8_MIN})}, {enc(std::int8_t{-1})}, {enc(std::int8_t{0})},
                              {enc(std::int8_t{1})}, {enc(std::int8_t{INT8_MAX})}}},
        {corvane_type::INT16, {{enc(std::int16_t{INT16_MIN})}, {enc(std::int16_t{-256})}, {enc(std::int16_t{255})},
                               {enc(std::int16_t{INT16_MAX})}}},
        {corvane_type::INT32, {{enc(std::int32_t{INT32_MIN})}, {enc(std::int32_t{-1})}, {enc(std::int32_t{0})},
                               {enc(std::int32_t{65536})}, {enc(std::int32_t{INT32_MAX})}}},
        {corvane_type::INT64, {{enc(std::int64_t{INT64_MIN})}, {enc(std::int64_t{-1})}, {enc(std::int64_t{0})},
                               {enc(std::int64_t{1} << 40)}, {enc(std::int64_t{INT64_MAX})}}},
        {corvane_type::FLOAT, {{enc(-finf)}, {enc(-std::numeric_limits<float>::max())}, {enc(-1.0F)},
                               {enc(-0.0F), enc(0.0F)}, {enc(std::numeric_limits<float>::denorm_min())},
                               {enc(1.0F)}, {enc(finf)}, {enc(fnan), enc(-fnan)}}},
        {corvane_type::DOUBLE, {{enc(-inf)}, {enc(std::numeric_limits<double>::lowest())}, {enc(-1.0)},
                                {enc(-0.0), enc(0.0)}, {enc(1.0)}, {enc(std::numeric_limits<double>::max())},
                                {enc(inf)}, {enc(nan), enc(-nan)}}},
        {corvane_type::DECIMAL, {{enc_decimal("-1", 0)}, {enc_decimal("-1", 3)},
                                 {enc_decimal("0", 0), enc_decimal("0", 5)},
                                 {enc_decimal("15", 1), enc_decimal("150", 2)},
                                 {enc_decimal("1", -40)}}},
        {corvane_type::DATE, {{enc(corvane_date(-16384, 1, 1))}, {enc(corvane_date(-1, 12, 31))},
                              {enc(corvane_date(0, 1, 1))}, {enc(corvane_date(0, 1, 2))},
                              {enc(corvane_date(0, 2, 1))}, {enc(corvane_date(16383, 12, 31))}}},
        {corvane_type::TIME, {{enc(corvane_time(0, 0, 0, 0))}, {enc(corvane_time(0, 0, 0, 1))},
                              {enc(corvane_time(0, 0, 1, 0))}, {enc(corvane_time(0, 1, 0, 0))},
                              {enc(corvane_time(23, 59, 59, 0))}, {enc(corvane_time(23, 59, 59, 999999999))}}},
        {corvane_type::DATETIME,
         {{enc(corvane_date_time(corvane_date(-1, 12, 31), corvane_time(23, 59, 59, 999999999)))},
          {enc(corvane_date_time(corvane_date(0, 1, 1), corvane_time(0, 0, 0, 0)))},
          {enc(corvane_date_time(corvane_date(0, 1, 1), corvane_time(0, 0, 0, 1)))}}},
        {corvane_type::TIMESTAMP, {{enc(corvane_timestamp(INT64_MIN, 0))}, {enc(corvane_timestamp(-1, 999999999))},
                                   {enc(corvane_timestamp(0, -1))}, {enc(corvane_timestamp(0, 0))},
                                   {enc(corvane_timestamp(INT64_MAX, INT32_MAX))}}},
        {corvane_type::DURATION, {{enc(corvane_duration(INT64_MIN, INT32_MIN))}, {enc(corvane_duration(0, 0))},
                                  {enc(corvane_duration(0, 1))}, {enc(corvane_duration(1, 0))}}},
        {corvane_type::UUID, {{enc(uuid(INT64_MIN, 0))}, {enc(uuid(-1, INT64_MAX))}, {enc(uuid(0, INT64_MIN))},
                              {enc(uuid(0, -1))}, {enc(uuid(0, 0))}, {enc(uuid(INT64_MAX, INT64_MAX))}}},
        {corvane_type::PERIOD, {{enc(corvane_period(INT32_MIN, 0, 0))}, {enc(corvane_period(0, INT32_MAX, 0))},
                                {enc(corvane_period(1, INT32_MIN, 0))}, {enc(corvane_period(1, 0, -1))},
                                {enc(corvane_period(1, 0, 0))}}},
        {corvane_type::STRING, {{enc_text("")}, {enc_text("a")}, {enc_text("ab")}, {enc_text("abc")},
                                {enc_text("b")}, {bytes{std::byte{0x80}}}, {bytes{std::byte{0xFF}}}}},
        {corvane_type::BYTE_ARRAY, {{bytes{}}, {bytes{std::byte{0}}}, {bytes{std::byte{0}, std::byte{0}}},
                                    {bytes{std::byte{0x7F}}}, {bytes{std::byte{0x80}}}}},
        {corvane_type::BITMASK, {{bytes{}}, {bytes{std::byte{1}}}, {bytes{std::byte{2}}}}},
        {corvane_type::NUMBER, {{enc_number("-340282366920938463463374607431768211456")}, {enc_number("-129")},
                                {enc_number("-128")}, {enc_number("0")}, {enc_number("127")}, {enc_number("128")},
                                {enc_number("340282366920938463463374607431768211456")}}},
    };
}

// Runs over all ordered pairs of groups, including a group with itself. Each pair is thus tried in
// both directions, and each value is also compared with itself.
TEST(compare, per_type_order_in_both_forms) {
    for (const order_case& c : order_cases()) {
        SCOPED_TRACE(static_cast<int>(c.type));
        for (std::size_t gi = 0; gi < c.groups.size(); ++gi) {
            for (std::size_t gj = 0; gj < c.groups.size(); ++gj) {
                // The positions give the expected sign: gi = 0 and gj = 2 yield 0 - 1 = -1, and
                // equal positions yield 0.
                const int expected = (gi > gj) - (gi < gj);
                for (const bytes& a : c.groups[gi]) {
                    for (const bytes& b : c.groups[gj]) {
                        SCOPED_TRACE(testing::Message() << "groups " << gi << ", " << gj);
                        EXPECT_EQ(sign(compare(c.type, bytes_view(a), bytes_view(b))), expected);
                        EXPECT_EQ(sign(compare_as_elements(c.type, a, b)), expected);
                    }
                }
            }
        }
    }
}

// NUMBER and DECIMAL values that fit 128 bits are compared without the
// big-number code: every pair of edge forms, fitting or not, of equal or
// distant scales, must order as the big numbers themselves do.
TEST(compare, big_numbers_order_as_the_big_number_code_across_the_edges_of_128_bits) {
    namespace edge = velmora::test::edge;
    std::vector<bytes> numbers = edge::number_edges();
    for (std::uint64_t x = 0; x < 150; x += 3) {
        numbers.push_back(edge::number(x));
    }
    for (const bytes& a : numbers) {
        for (const bytes& b : numbers) {
            const int expected = corvane::big_integer(a.data(), a.size()).compare(corvane::big_integer(b.data(), b.size()));
            ASSERT_EQ(sign(compare(corvane_type::NUMBER, bytes_view(a), bytes_view(b))), expected);
        }
    }
    std::vector<bytes> decimals;
    for (std::uint64_t x = 0; x < 150; ++x) {
        decimals.push_back(edge::decimal(x));
    }
    for (const std::int16_t scale : edge::decimal_scales()) {
        for (const char* magnitude : {"01", "0f", "0096", "ff6a", "7fffffffffffffffffffffffffffffff",
                                      "80000000000000000000000000000000", "0080000000000000000000000000000000"}) {
            decimals.push_back(edge::decimal_of(scale, edge::hex(magnitude)));
        }
    }
    for (const bytes& a : decimals) {
        for (const bytes& b : decimals) {
            const int expected = corvane::big_decimal(a.data(), a.size()).compare(corvane::big_decimal(b.data(), b.size()));
            ASSERT_EQ(sign(compare(corvane_type::DECIMAL, bytes_view(a), bytes_view(b))), expected);
        }
    }
}

TEST(compare, typed_instances_match_the_type_dispatch) {
    // The two values differ only in the last time field, 4 against 5, so the typed comparison has
    // to reach the end of the encoding to tell them apart.
    const bytes a = enc(corvane_date_time(corvane_date(2020, 5, 1), corvane_time(1, 2, 3, 4)));
    const bytes b = enc(corvane_date_time(corvane_date(2020, 5, 1), corvane_time(1, 2, 3, 5)));
    EXPECT_LT(compare<corvane_date_time>(bytes_view(a), bytes_view(b)), 0);
    EXPECT_GT(compare<corvane_date_time>(bytes_view(b), bytes_view(a)), 0);
    EXPECT_EQ(compare<corvane_date_time>(bytes_view(a), bytes_view(a)), 0);
    // The encoded temporaries live until the end of the full expression, which covers the call.
    // Storing such a view in a variable first would leave it dangling.
    EXPECT_LT(compare<std::int64_t>(bytes_view(enc(std::int64_t{-5})), bytes_view(enc(std::int64_t{5}))), 0);
    EXPECT_LT(compare<bytes_view>(bytes_view(enc_text("ab")), bytes_view(enc_text("abc"))), 0);
}

// Each operand is checked by itself, so a bad length is tried on the left and on the right. Two
// views of equal length are still refused when that length does not fit the type, as with four
// bytes for a UUID.
TEST(compare, view_lengths_are_checked) {
    const bytes four = enc(std::int32_t{1});
    const bytes three(3);
    EXPECT_THROW(compare(corvane_type::INT32, bytes_view(three), bytes_view(four)), errors::error);
    EXPECT_THROW(compare(corvane_type::INT32, bytes_view(four), bytes_view(three)), errors::error);
    // The right operand is cut to a single byte, a proper BOOLEAN, so the empty left operand is
    // the only reason to throw.
    EXPECT_THROW(compare(corvane_type::BOOLEAN, bytes_view(), bytes_view(four).substr(0, 1)), errors::error);
    EXPECT_THROW(compare(corvane_type::UUID, bytes_view(four), bytes_view(four)), errors::error);
    // Variable-length types have a lower limit too: one byte is too short to be a DECIMAL.
    const bytes short_decimal{std::byte{1}};
    const bytes decimal = enc_decimal("1", 0);
    EXPECT_THROW(compare(corvane_type::DECIMAL, bytes_view(short_decimal), bytes_view(decimal)), errors::error);
    EXPECT_THROW(compare<corvane_date>(bytes_view(four), bytes_view(four)), errors::error);
}

// Covers the type dispatch as well as the two detail functions, each of which must throw for a
// type belonging to the other instead of reading the bytes in the wrong layout.
TEST(compare, unordered_types_are_refused) {
    const bytes one{std::byte{1}};
    for (corvane_type type : {corvane_type::NIL, corvane_type::UNDEFINED, static_cast<corvane_type>(42)}) {
        EXPECT_THROW(compare(type, bytes_view(one), bytes_view(one)), errors::error);
    }
    alignas(8) std::array<std::byte, 16> mem{};
    const std::byte* p = mem.data();
    EXPECT_THROW(velmora::detail::compare_fixed(corvane_type::STRING, p, p), errors::error);
    EXPECT_THROW(velmora::detail::compare_fixed(corvane_type::DECIMAL, p, p), errors::error);
    EXPECT_THROW(velmora::detail::compare_varlen(corvane_type::INT32, p, p), errors::error);
    // Passes non-const pointers, unlike the calls above, so the mutable form is seen to refuse as
    // well.
    EXPECT_THROW(velmora::detail::compare_varlen(corvane_type::NIL, mem.data(), mem.data()), errors::error);
}

TEST(compare, timestamps) {
    EXPECT_EQ(compare(velmora::tx_timestamp{-1}, velmora::tx_timestamp{1}), -1);
    // Subtracting these two would overflow a signed 64-bit integer, so the result has to come from
    // relational comparison. This test expects exactly -1, 0 and 1, not just a sign.
    EXPECT_EQ(compare(velmora::tx_timestamp{INT64_MAX}, velmora::tx_timestamp{INT64_MIN}), 1);
    EXPECT_EQ(compare(velmora::tx_timestamp{7}, velmora::tx_timestamp{7}), 0);
}

// Reflexive, antisymmetric and transitive over random values of every type.
TEST(compare, ordering_laws_hold_for_random_values) {
    // The fixed seed lets a failing run be repeated with the same values.
    velmora::test::random_engine_values random(20261221);
    for (corvane_type type : velmora::test::ordered_types()) {
        SCOPED_TRACE(static_cast<int>(type));
        std::vector<bytes> values;
        // The loops below visit 24 * 24 * 24 = 13824 triples per type, so raising this count makes
        // the test slower with its cube.
        for (int i = 0; i < 24; ++i) {
            values.push_back(random.make(type));
        }
        const auto cmp = [type](const bytes& a, const bytes& b) { return sign(compare(type, bytes_view(a), bytes_view(b))); };
        for (const bytes& a : values) {
            EXPECT_EQ(cmp(a, a), 0);
            for (const bytes& b : values) {
                const int ab = cmp(a, b);
                EXPECT_EQ(ab, -cmp(b, a));
                EXPECT_EQ(ab, sign(compare_as_elements(type, a, b)));
                for (const bytes& c : values) {
                    const int bc = cmp(b, c);
                    // Checks that a <= b and b <= c imply a <= c. When both are equalities, this
                    // branch would still accept a < c, which is why the next one demands 0.
                    if (ab <= 0 && bc <= 0) {
                        EXPECT_LE(cmp(a, c), 0);
                    }
                    if (ab == 0 && bc == 0) {
                        EXPECT_EQ(cmp(a, c), 0);
                    }
                }
            }
        }
    }
}

// Keys of (INT32, STRING) written at every start offset.
class key_compare : public testing::Test {
protected:
    // Three columns of which the first two form the key, so the INT64 is stored in the tuple but
    // must not influence the order.
    key_compare() : schema(3, 2) {
        schema.append(corvane_type::INT32, 0);
        schema.append(corvane_type::STRING, 1);
        schema.append(corvane_type::INT64, 2);
    }

    material_tuple make(std::int32_t first, const bytes& second, std::size_t offset) {
        // Each tuple gets its own buffer, which has to outlive it. When the outer vector grows, it
        // moves the inner vectors without moving their heap blocks, so tuples made earlier stay
        // valid. Aligning takes at most 7 bytes and the offset at most 7, which leaves at least 50
        // of the 64 for the tuple.
        storage.emplace_back(64);
        const bytes a = enc(first);
        const bytes c = enc(std::int64_t{static_cast<std::int64_t>(offset)});
        return velmora::test::lay_out(schema, tuple_view{bytes_view(a), bytes_view(second), bytes_view(c)},
                                      aligned(storage.back().data()) + offset);
    }

    // Rounds up to the next multiple of 8. An address with remainder 3 moves by (8 - 3) % 8 = 5,
    // and the outer remainder keeps an aligned address in place instead of moving it by 8.
    static std::byte* aligned(std::byte* p) {
        return p + ((8 - reinterpret_cast<std::uintptr_t>(p) % 8) % 8);
    }

    // Returns the sign from the tuple form after checking that the key form gives the same one, so
    // callers test both with a single expectation.
    int both_forms(const material_tuple& a, const material_tuple& b) {
        const int by_tuple = sign(compare(schema, a, b));
        EXPECT_EQ(by_tuple, sign(compare(schema, a.get_key(), b.get_key())));
        return by_tuple;
    }

    material_tuple_schema schema;
    std::vector<std::vector<std::byte>> storage;
};

TEST_F(key_compare, vectors_at_every_offset) {
    for (std::size_t offset_a = 0; offset_a < 8; ++offset_a) {
        for (std::size_t offset_b = 0; offset_b < 8; ++offset_b) {
            EXPECT_LT(both_forms(make(1, enc_text("ab"), offset_a), make(1, enc_text("abc"), offset_b)), 0);
            // Here the shorter string is the greater one: the first differing byte decides before
            // the length does.
            EXPECT_GT(both_forms(make(1, enc_text("b"), offset_a), make(1, enc_text("abc"), offset_b)), 0);
            // The first column decides with 2 against 1, although the second column alone would
            // give the opposite result.
            EXPECT_GT(both_forms(make(2, enc_text(""), offset_a), make(1, enc_text("zzz"), offset_b)), 0);
            // The non-key INT64 differs with the offsets and is not looked at.
            EXPECT_EQ(both_forms(make(3, enc_text("q"), offset_a), make(3, enc_text("q"), offset_b)), 0);
        }
    }
}

// The material tuple form, the key form and a per-value walk agree on random keys.
TEST(key_compare_forms, agree_on_random_keys) {
    velmora::test::random_engine_values random(7);
    const std::vector<corvane_type>& types = velmora::test::ordered_types();
    for (int round = 0; round < 200; ++round) {
        const auto num_key = static_cast<velmora::column_t>(random.between(1, 4));
        material_tuple_schema schema(num_key + 1, num_key);
        for (velmora::column_t i = 0; i < num_key; ++i) {
            // between() includes both ends, hence the size minus one.
            schema.append(types[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(types.size()) - 1))], i);
        }
        // The extra column lies outside the key and is random in both rows, so a comparison
        // running past the key would disagree with the walk below.
        schema.append(corvane_type::STRING, num_key);
        std::vector<std::vector<bytes>> rows(2);
        std::array<std::vector<std::byte>, 2> memory{std::vector<std::byte>(256), std::vector<std::byte>(256)};
        std::vector<material_tuple> tuples;
        for (int r = 0; r < 2; ++r) {
            tuple_view views;
            for (velmora::column_t i = 0; i <= num_key; ++i) {
                rows[r].push_back(random.make(schema.get_element_type(i)));
            }
            for (const bytes& v : rows[r]) {
                views.emplace_back(bytes_view(v));
            }
            const auto offset = static_cast<std::size_t>(random.between(0, 7));
            tuples.push_back(velmora::test::lay_out(schema, views, memory[r].data() + offset));
        }
        int per_value = 0;
        // Stops at the first key column that differs, so per_value ends as the sign of that
        // column, or as 0 when all key columns are equal.
        for (velmora::column_t i = 0; i < num_key && per_value == 0; ++i) {
            per_value = sign(compare(schema.get_element_type(i), tuples[0].get_element_bytes(schema, i),
                                     tuples[1].get_element_bytes(schema, i)));
        }
        EXPECT_EQ(sign(compare(schema, tuples[0], tuples[1])), per_value);
        EXPECT_EQ(sign(compare(schema, tuples[0].get_key(), tuples[1].get_key())), per_value);
        EXPECT_EQ(compare(schema, tuples[0].get_key(), tuples[0].get_key()), 0);
    }
}

}  // namespace
