// The native-integer path for NUMBER and DECIMAL values must answer exactly as
// big_integer and big_decimal do wherever it answers, and must step aside
// wherever only they can: beyond 128 bits, for rescales past them, for bytes
// they refuse.
#include "corvane/common/small_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "tests/corvane/common/hex_bytes.h"
#include "tests/support/edge_elements.h"

namespace corvane {
namespace {

namespace edge = velmora::test::edge;
using edge::bytes;
using testing::to_hex;

// The NUMBER forms of the edges, then mixed ones of 1 to 24 bytes, each also
// behind one and behind nine sign-extension bytes.
std::vector<bytes> number_forms() {
    std::vector<bytes> forms = edge::number_edges();
    for (std::uint64_t x = 0; x < 300; x += 3) {
        forms.push_back(edge::number(x));
    }
    const std::size_t n = forms.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bytes form = forms[i];
        if (form.empty() || form.size() > 64) {
            continue;
        }
        const std::uint8_t sign = std::to_integer<std::uint8_t>(form[0]) >= 0x80 ? 0xFF : 0x00;
        forms.push_back(edge::concat(bytes(1, std::byte{sign}), form));
        forms.push_back(edge::concat(bytes(9, std::byte{sign}), form));
    }
    forms.push_back({});
    return forms;
}

big_integer big(const bytes& form) { return big_integer(form.data(), form.size()); }

bytes minimal(const big_integer& value) {
    bytes out(value.byte_size());
    value.store_bytes(out.data());
    return out;
}

TEST(small_number, reads_sizes_and_writes_what_big_integer_does_and_only_up_to_128_bits) {
    for (const bytes& form : number_forms()) {
        SCOPED_TRACE(to_hex(form));
        const big_integer value = big(form);
        const std::optional<small_number::value_t> small = small_number::read(form.data(), form.size());
        ASSERT_EQ(small.has_value(), value.byte_size() <= small_number::MAX_SIZE);
        if (!small) {
            continue;
        }
        EXPECT_EQ(small_number::byte_size(*small), value.byte_size());
        bytes out(small_number::MAX_SIZE);
        out.resize(small_number::store(*small, out.data()));
        EXPECT_EQ(to_hex(out), to_hex(minimal(value)));
    }
}

TEST(small_number, leaves_to_big_integer_the_forms_it_refuses) {
    // Longer than any readable form, even with the value 1.
    bytes one_too_long(big_integer::MAX_BYTE_SIZE + 1, std::byte{0});
    one_too_long.back() = std::byte{1};
    EXPECT_FALSE(small_number::read(one_too_long.data(), one_too_long.size()));
    EXPECT_THROW(big(one_too_long), std::exception);
    bytes one_longest(big_integer::MAX_BYTE_SIZE, std::byte{0});
    one_longest.back() = std::byte{1};
    EXPECT_EQ(small_number::read(one_longest.data(), one_longest.size()), small_number::value_t{1});
    EXPECT_FALSE(small_number::read_decimal(one_longest.data(), 1));
}

// Every DECIMAL form of the scales and the magnitudes that fit 128 bits, and
// a few of those that do not.
std::vector<bytes> decimal_forms() {
    std::vector<bytes> magnitudes;
    for (const bytes& form : edge::number_edges()) {
        if (form.size() <= 17) {
            magnitudes.push_back(form);
        }
    }
    for (const char* text : {"0f", "0096", "05dc", "ff", "f1", "ff6a", "00", "0a", "64", "3b9aca00", "0de0b6b3a7640000"}) {
        magnitudes.push_back(edge::hex(text));
    }
    std::vector<bytes> forms;
    for (const std::int16_t scale : edge::decimal_scales()) {
        for (const bytes& magnitude : magnitudes) {
            forms.push_back(edge::decimal_of(scale, magnitude));
        }
    }
    return forms;
}

TEST(small_number, orders_decimals_as_big_decimal_does_wherever_it_answers) {
    const std::vector<bytes> forms = decimal_forms();
    std::vector<big_decimal> values;
    for (const bytes& form : forms) {
        values.emplace_back(form.data(), form.size());
    }
    std::size_t answered_across_scales = 0;
    std::size_t left_to_big_decimal = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const auto a = small_number::read_decimal(forms[i].data(), forms[i].size());
        for (std::size_t j = 0; j < forms.size(); ++j) {
            const auto b = small_number::read_decimal(forms[j].data(), forms[j].size());
            if (!a || !b) {
                continue;
            }
            const std::optional<int> order = small_number::compare(*a, *b);
            if (!order) {
                ++left_to_big_decimal;
                continue;
            }
            answered_across_scales += a->scale != b->scale && a->magnitude != 0 && b->magnitude != 0;
            ASSERT_EQ(*order, values[i].compare(values[j])) << to_hex(forms[i]) << " against " << to_hex(forms[j]);
        }
    }
    // Both sides of the rescale limit were met.
    EXPECT_GT(answered_across_scales, 0U);
    EXPECT_GT(left_to_big_decimal, 0U);
}

}  // namespace
}  // namespace corvane
