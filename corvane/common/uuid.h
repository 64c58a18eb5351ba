// corvane::uuid: the 16-byte row id as two signed 64-bit halves. Ordered by the
// most significant half, then the least, both as signed numbers. A plain value;
// copies may be used from any thread.
#pragma once

#include <cstdint>
#include <iosfwd>

#include <fmt/ostream.h>

#include "corvane/common/field_compare.h"

namespace corvane {

class uuid {
public:
    constexpr uuid() noexcept = default;
    constexpr uuid(std::int64_t most, std::int64_t least) noexcept : most(most), least(least) {}

    constexpr std::int64_t get_most_significant_bits() const noexcept { return most; }
    constexpr std::int64_t get_least_significant_bits() const noexcept { return least; }

    // -1, 0 or 1.
    constexpr int compare(const uuid& other) const noexcept {
        if (int c = detail::compare_field(most, other.most); c != 0) {
            return c;
        }
        return detail::compare_field(least, other.least);
    }

private:
    std::int64_t most{0};
    std::int64_t least{0};
};

// The canonical 8-4-4-4-12 lower-case hexadecimal form; the stream's flags and
// fill are restored afterwards.
std::ostream& operator<<(std::ostream& os, const uuid& value);

}  // namespace corvane

template <>
struct fmt::formatter<corvane::uuid> : fmt::ostream_formatter {};
