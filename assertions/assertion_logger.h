// Assertion checks that report a broken invariant on one line (logged at ERROR
// and written to standard error) and then abort the process; they never return.
// Thread safety: any thread may assert; each thread collects its message in its own stream.
//
//   VELMORA_ASSERT(cond, message...)      production check, always evaluated.
//   VELMORA_DEV_ASSERT(cond, message...)  development check: active only when
//                                         MORVEL_DEVELOPER_MODE is defined (the build
//                                         option -DMORVEL_DEVELOPER_MODE=ON); otherwise
//                                         neither the condition nor the message is evaluated.
//
// The message is an optional stream expression, e.g. VELMORA_ASSERT(n < size, "n=" << n).
#pragma once

#include <ostream>
#include <sstream>

namespace velmora::assert {

struct assertion_logger {
    const char* expr;      // the failed condition as source text
    const char* file;      // source file name
    unsigned line;         // source line number
    const char* function;  // full signature of the enclosing function

    // Collects the message of the assertion that is failing on this thread.
    static thread_local std::ostringstream stream;

    // Empties this thread's stream and returns it, ready for a message.
    static std::ostream& message_stream();

    // Logs and prints the line with the text collected in `message`, then aborts,
    // also when logging fails.
    [[noreturn]] void operator&(const std::ostream& message) const noexcept;
};

}  // namespace velmora::assert

// A message expression that throws still ends in the abort, with what it had collected.
#define VELMORA_ASSERT(cond, ...)                                                                 \
    do {                                                                                          \
        if (!(cond)) [[unlikely]] {                                                               \
            const ::velmora::assert::assertion_logger velmora_assertion_{#cond, __FILE__, __LINE__, \
                                                                         __PRETTY_FUNCTION__};   \
            try {                                                                                 \
                velmora_assertion_ &                                                              \
                    (::velmora::assert::assertion_logger::message_stream() __VA_OPT__(<< __VA_ARGS__)); \
            } catch (...) {                                                                       \
                velmora_assertion_ & ::velmora::assert::assertion_logger::stream;                 \
            }                                                                                     \
        }                                                                                         \
    } while (0)

#ifdef MORVEL_DEVELOPER_MODE
#define VELMORA_DEV_ASSERT(cond, ...) VELMORA_ASSERT(cond __VA_OPT__(, ) __VA_ARGS__)
#else
// Still compiled, so the check cannot rot and its variables count as used.
#define VELMORA_DEV_ASSERT(cond, ...)                                \
    do {                                                             \
        if (false) {                                                 \
            VELMORA_ASSERT(cond __VA_OPT__(, ) __VA_ARGS__);         \
        }                                                            \
    } while (0)
#endif
