// A measurement as the benchmark programs print it: with the stream's own
// formatting when finite, and as "nan", "inf" or "-inf" otherwise, so that a
// division by zero reads the same on every platform and C library (glibc
// would print the sign of a NaN, and a 0/0 NaN has one on x86-64).
#pragma once

#include <cmath>
#include <ostream>

namespace velmora::benchmark {

struct printed_number {
    double value;
};

inline std::ostream& operator<<(std::ostream& out, printed_number n) {
    if (std::isnan(n.value)) {
        return out << "nan";
    }
    if (std::isinf(n.value)) {
        return out << (n.value < 0 ? "-inf" : "inf");
    }
    return out << n.value;
}

}  // namespace velmora::benchmark
