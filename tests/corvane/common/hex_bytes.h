// Hexadecimal text to and from byte vectors, for the big-number tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::testing {

// Takes two digits at a time with no separators; an odd last digit is dropped.
inline std::vector<std::byte> from_hex(const std::string& hex) {
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string to_hex(const std::vector<std::byte>& bytes) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string hex;
    for (auto b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        // The high half of the byte comes first: 0x2C splits into 2 and 12 and gives 2C. Expected
        // text has to be upper case as well.
        hex.push_back(DIGITS[v >> 4]);
        hex.push_back(DIGITS[v & 15]);
    }
    return hex;
}

}  // namespace corvane::testing
