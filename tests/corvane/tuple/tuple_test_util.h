// Helpers of the binary tuple tests: hex text to bytes and back, and value
// equality for the decoded value types (bit equality for doubles, so NaN and
// -0.0 compare as written).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"

namespace tuple_test {

// "0A ff 01" -> {0x0A, 0xFF, 0x01}; blanks are ignored.
inline std::vector<std::byte> from_hex(const std::string& hex) {
    std::vector<std::byte> out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::byte>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string to_hex(corvane::bytes_view bytes) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (std::byte b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += DIGITS[static_cast<unsigned>(b) >> 4];
        out += DIGITS[static_cast<unsigned>(b) & 0xF];
    }
    return out;
}

template <typename T>
bool same(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, corvane::bytes_view>) {
        return a == b;
    } else if constexpr (std::is_same_v<T, corvane::big_decimal>) {
        // The same representation, not only the same value.
        return a.get_scale() == b.get_scale() && a.get_unscaled_value().compare(b.get_unscaled_value()) == 0;
    } else {
        return a.compare(b) == 0;
    }
}

}  // namespace tuple_test
