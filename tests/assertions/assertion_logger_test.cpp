// The checks as a developer-mode build compiles them, whatever the build option says.
#ifndef MORVEL_DEVELOPER_MODE
#define MORVEL_DEVELOPER_MODE 1
#endif
#include "assertions/assertion_logger.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// A call rather than a literal, so that the reported condition text is the "f()" that line_of
// expects.
bool f() { return false; }

struct throws_when_printed {};

// Writes before it throws, so the test can tell that text streamed ahead of the exception still
// reaches the report.
std::ostream& operator<<(std::ostream& os, const throws_when_printed&) {
    os << "never reached";
    throw std::runtime_error("cannot print");
}

// Each constant must stay directly above its check, and the check on a single line, for __LINE__ +
// 1 to match the line the macro reports.
constexpr int PRODUCTION_LINE = __LINE__ + 1;
void production_check() { VELMORA_ASSERT(f(), "message"); }
constexpr int DEVELOPMENT_LINE = __LINE__ + 1;
void development_check() { VELMORA_DEV_ASSERT(f(), "message"); }
constexpr int NO_MESSAGE_LINE = __LINE__ + 1;
void check_without_message() { VELMORA_ASSERT(f()); }
constexpr int THROWING_MESSAGE_LINE = __LINE__ + 1;
void check_with_throwing_message() { VELMORA_ASSERT(f(), "partial " << throws_when_printed{}); }

// The regex of one reported line: file, line, function, condition, " ; ", message.
std::string line_of(const char* function, int line, const std::string& message) {
    return std::string("assertion failed in .*assertion_logger_test\\.cpp: ") + std::to_string(line) + " \\[.*" +
           function + ".*\\]: f\\(\\) ; " + message;
}

TEST(assertion_logger_death, failed_checks_report_one_line_and_abort) {
    struct case_t {
        void (*run)();
        const char* function;
        int line;
        std::string message;
    };
    // The regex may match any part of the output, so an empty message is proved by expecting the
    // newline right after the separator.
    const case_t cases[] = {
        {production_check, "production_check", PRODUCTION_LINE, "message"},
        {development_check, "development_check", DEVELOPMENT_LINE, "message"},
        {check_without_message, "check_without_message", NO_MESSAGE_LINE, "\n"},
        {check_with_throwing_message, "check_with_throwing_message", THROWING_MESSAGE_LINE, "partial never reached\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.function);
        // The check runs in a child process, so its abort does not end the loop.
        EXPECT_EXIT(c.run(), testing::KilledBySignal(SIGABRT), line_of(c.function, c.line, c.message));
    }
}

TEST(assertion_logger_death, missing_file_and_function_have_placeholders) {
    // Built by hand because the macros have no way to pass a null file or function.
    const velmora::assert::assertion_logger logger{"x > 0", nullptr, 7, nullptr};
    EXPECT_EXIT(logger & (velmora::assert::assertion_logger::message_stream() << "m"),
                testing::KilledBySignal(SIGABRT),
                "assertion failed in unknown file: 7 \\[<unknown function>\\]: x > 0 ; m");
}

TEST(assertion_logger, true_conditions_do_nothing) {
    // Counts evaluations: each macro must evaluate its condition exactly once. A second evaluation
    // in the first check would compare 2 with 1 and abort, and a skipped one would leave the final
    // count short of 2.
    int evaluated = 0;
    VELMORA_ASSERT(++evaluated == 1, "never printed");
    VELMORA_DEV_ASSERT(++evaluated == 2, "never printed");
    EXPECT_EQ(evaluated, 2);
}

}  // namespace
