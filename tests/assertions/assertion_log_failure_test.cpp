// A failed assertion whose log call itself throws (a lock or an allocation
// failing inside the logger) still writes its line to standard error and
// aborts. This program gives the assertion code a logger entry point that
// always throws; the static core library's own logger is then not linked in.
#include "assertions/assertion_logger.h"

#include <csignal>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "utils/log.h"

namespace logging::detail {

void log(level, std::string) { throw std::runtime_error("the logger failed"); }

}  // namespace logging::detail

namespace {

bool f() { return false; }

constexpr int CHECK_LINE = __LINE__ + 1;
void check_with_failing_log() { VELMORA_ASSERT(f(), "message " << 42); }

TEST(assertion_log_failure_death, failed_check_aborts_when_logging_throws) {
    EXPECT_EXIT(check_with_failing_log(), testing::KilledBySignal(SIGABRT),
                std::string("assertion failed in .*assertion_log_failure_test\\.cpp: ") + std::to_string(CHECK_LINE) +
                    " \\[.*check_with_failing_log.*\\]: f\\(\\) ; message 42\n");
}

TEST(assertion_log_failure, the_log_call_throws) {
    EXPECT_THROW(logging::error("x"), std::runtime_error);
}

}  // namespace
