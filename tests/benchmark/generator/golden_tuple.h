// Expected binary tuples written element by element, for the golden-row tests
// of the generators: each element as hex text, text or an IEEE bit pattern,
// std::nullopt for NULL; tuple_of lays them out with the format's header and
// end offsets (1-byte offsets below 256 value bytes, else 2).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/tuple/binary_tuple_parser.h"
#include "tests/corvane/tuple/tuple_test_util.h"

namespace golden {

using bytes = std::vector<std::byte>;
using element = std::optional<bytes>;

inline element hex(const std::string& text) { return tuple_test::from_hex(text); }

inline element text(std::string_view s) {
    return bytes(reinterpret_cast<const std::byte*>(s.data()), reinterpret_cast<const std::byte*>(s.data()) + s.size());
}

// A text followed by a zero byte.
inline element text0(std::string_view s) {
    bytes out = *text(s);
    out.push_back(std::byte{0});
    return out;
}

inline bytes le(std::uint64_t value, std::size_t width) {
    bytes out;
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<std::byte>(value >> (8 * i)));
    }
    return out;
}

inline element f32(std::uint32_t bits) { return le(bits, 4); }
inline element f64(std::uint64_t bits) { return le(bits, 8); }

inline bytes tuple_of(const std::vector<element>& elements) {
    std::size_t total = 0;
    for (const element& e : elements) {
        total += e ? e->size() : 0;
    }
    const std::size_t width = total < 256 ? 1 : 2;
    bytes out = le(width == 1 ? 0 : 1, 1);
    std::size_t end = 0;
    for (const element& e : elements) {
        end += e ? e->size() : 0;
        const bytes entry = le(end, width);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    for (const element& e : elements) {
        if (e) {
            out.insert(out.end(), e->begin(), e->end());
        }
    }
    return out;
}

// Element by element (named, so a failure says which column), then as a whole.
inline void expect_tuple(const bytes& actual, const std::vector<std::string>& names,
                         const std::vector<element>& expected) {
    ASSERT_EQ(names.size(), expected.size());
    corvane::binary_tuple_parser parser(static_cast<corvane::tuple_num_t>(expected.size()), corvane::bytes_view(actual));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const corvane::bytes_view got = parser.get_next();
        EXPECT_EQ(tuple_test::to_hex(got), tuple_test::to_hex(expected[i] ? corvane::bytes_view(*expected[i]) : corvane::bytes_view()))
            << "column " << i << " " << names[i];
    }
    EXPECT_EQ(tuple_test::to_hex(actual), tuple_test::to_hex(tuple_of(expected)));
}

}  // namespace golden
