/*
 * Returns an empty frame list whatever is asked, and prints a list as one line per frame or, when
 * empty, as a fixed sentence.
 */
#include "utils/stacktrace.h"

#include <iomanip>

namespace velmora::utils {

stacktrace_t stacktrace(int /*skip*/, int /*max_depth*/) { return {}; }

std::ostream& operator<<(std::ostream& os, const stacktrace_t& trace) {
    if (trace.empty()) {
        return os << "No stack trace available";
    }
    for (const auto& f : trace) {
        os << "[" << std::setw(12) << f.addr << " + " << std::setw(8) << f.offset << "] " << f.sym << "\n";
    }
    return os;
}

}  // namespace velmora::utils
