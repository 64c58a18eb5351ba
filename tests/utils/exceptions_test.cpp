/*
 * Checks the texts and types of the error classes and the printed form of a stack trace. Expected
 * system messages come from strerror, so the tests do not depend on its wording.
 */
#include "utils/exceptions.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

TEST(exceptions, system_error_texts) {
    // Set directly before the constructor, which takes its code from errno; a call in between
    // could change it.
    errno = ENOENT;
    errors::system_error with_text("x");
    EXPECT_EQ(std::string(with_text.what()), std::string("x: ") + std::strerror(ENOENT));
    EXPECT_EQ(with_text.code().value(), ENOENT);

    errno = EEXIST;
    errors::system_error alone;
    EXPECT_EQ(std::string(alone.what()), std::strerror(EEXIST));

    // errno was last set to EEXIST, so getting EIO shows that the code passed in wins.
    errors::system_error explicit_code(std::error_code(EIO, std::system_category()), std::string("path"));
    EXPECT_EQ(std::string(explicit_code.what()), std::string("path: ") + std::strerror(EIO));
}

TEST(exceptions, fatal_error_is_caught_as_error_and_std_exception) {
    EXPECT_THROW(throw errors::fatal_error("f"), errors::error);
    EXPECT_THROW(throw errors::fatal_error("f"), std::exception);
    try {
        throw errors::fatal_error(std::string("broken"));
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "broken");
    }
}

TEST(exceptions, trace_reads_no_stack_trace_available) {
    errors::error e("m");
    EXPECT_TRUE(e.get_trace().empty());
    EXPECT_EQ(fmt::format("{}", e.get_trace()), "No stack trace available");
}

TEST(exceptions, captured_frames_print_address_offset_and_symbol) {
    const stacktrace_t trace = {{reinterpret_cast<void*>(0x1234), "f()", 16},
                                {reinterpret_cast<void*>(0xabcdef), "g", -2}};
    // The address is right-aligned in 12 columns including 0x, the signed offset in 8.
    EXPECT_EQ(fmt::format("{}", trace), "[      0x1234 +       16] f()\n[    0xabcdef +       -2] g\n");
}

}  // namespace
