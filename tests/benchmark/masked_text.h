// Compares a program's printed text with an expected text in which "#"
// stands for one measured number in fixed notation with 2 decimals (or "nan",
// "inf", "-inf"), so that everything but the timings is compared exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::test {

// The length of the measurement at the start of `text`, 0 when there is none.
inline std::size_t measurement_length(std::string_view text) {
    for (std::string_view word : {"nan", "inf", "-inf"}) {
        if (text.substr(0, word.size()) == word) {
            return word.size();
        }
    }
    std::size_t i = text.substr(0, 1) == "-" ? 1 : 0;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (i == digits || i + 3 > text.size() || text[i] != '.' || text[i + 1] < '0' || text[i + 1] > '9' ||
        text[i + 2] < '0' || text[i + 2] > '9') {
        return 0;
    }
    return i + 3;
}

inline ::testing::AssertionResult matches_masked(const std::string& expected, const std::string& actual) {
    std::size_t a = 0;
    for (std::size_t e = 0; e < expected.size(); ++e) {
        if (expected[e] == '#') {
            const std::size_t n = measurement_length(std::string_view(actual).substr(a));
            if (n == 0) {
                return ::testing::AssertionFailure() << "no measurement at offset " << a << " of\n"
                                                     << actual << "\nexpected\n"
                                                     << expected;
            }
            a += n;
        } else if (a >= actual.size() || actual[a] != expected[e]) {
            return ::testing::AssertionFailure() << "differs at offset " << a << " of\n"
                                                 << actual << "\nexpected\n"
                                                 << expected;
        } else {
            ++a;
        }
    }
    if (a != actual.size()) {
        return ::testing::AssertionFailure() << "more text at offset " << a << " of\n" << actual;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velmora::test
