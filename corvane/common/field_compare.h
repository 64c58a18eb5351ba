// The three-way comparison of one field of a value structure: -1, 0 or 1,
// computed without subtraction so that no field difference can overflow.
#pragma once

namespace corvane::detail {

template <typename T>
constexpr int compare_field(const T& a, const T& b) noexcept {
    return (b < a) - (a < b);
}

}  // namespace corvane::detail
