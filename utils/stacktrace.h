// Stack frames carried by every error. No frames are captured: the list is
// always empty, and its text form says so. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/ostream.h>

namespace velmora::utils {

struct frame {
    void* addr = nullptr;  // code address
    std::string sym;       // symbol name
    ptrdiff_t offset = 0;  // distance of addr from the symbol's start
};

using stacktrace_t = std::vector<frame>;

// The calling thread's frames, innermost first; always empty.
stacktrace_t stacktrace(int skip, int max_depth);

std::ostream& operator<<(std::ostream& os, const stacktrace_t& trace);

}  // namespace velmora::utils

using stacktrace_t = velmora::utils::stacktrace_t;

template <>
struct fmt::formatter<velmora::utils::stacktrace_t> : fmt::ostream_formatter {};
