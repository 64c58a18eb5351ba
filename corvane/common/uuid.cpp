/*
 * Prints a uuid by cutting its two 64-bit halves into five zero-padded hexadecimal groups.
 */
#include "corvane/common/uuid.h"

#include <iomanip>
#include <ostream>

namespace corvane {

std::ostream& operator<<(std::ostream& os, const uuid& value) {
    // Unsigned copies make the right shifts fill with zeros; a negative half would otherwise
    // spread its sign bit into the leading group.
    const auto most = static_cast<std::uint64_t>(value.get_most_significant_bits());
    const auto least = static_cast<std::uint64_t>(value.get_least_significant_bits());
    // Plain lower-case, right-aligned hexadecimal whatever the caller had set.
    const std::ios_base::fmtflags flags = os.flags(std::ios_base::hex | std::ios_base::right);
    const char fill = os.fill('0');
    os << std::setw(8) << (most >> 32) << '-' << std::setw(4) << ((most >> 16) & 0xFFFF) << '-' << std::setw(4)
       << (most & 0xFFFF) << '-' << std::setw(4) << (least >> 48) << '-' << std::setw(12)
       << (least & 0xFFFF'FFFF'FFFF);
    os.fill(fill);
    os.flags(flags);
    return os;
}

}  // namespace corvane
