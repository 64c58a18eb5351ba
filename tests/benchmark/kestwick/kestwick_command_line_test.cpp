// The table benchmark's command line: how the arguments fill the parameters,
// which mode letters select which runs, the refusals before any run, and the
// usage text.
#include "benchmark/kestwick/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using velmora::benchmark::invocation;
using velmora::benchmark::parse_command_line;
using velmora::benchmark::refusal;

std::variant<invocation, refusal> parse(const std::vector<const char*>& args) {
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(kestwick_command_line, arguments_fill_from_the_left_and_letters_select_runs) {
    struct parse_case {
        std::vector<const char*> args;
        std::string directory;
        uint64_t columns, rows;
        bool usage, write, read, scan;
        uint64_t scan_count;
    };
    const std::vector<parse_case> cases = {
        {{"k"}, "kestwick_c50_r1M", 50, 1000000, true, true, true, true, 1},
        {{"k", "r", "1", "2", "d", "extra"}, "kestwick_c50_r1M", 50, 1000000, true, true, true, true, 1},
        {{"k", ""}, "kestwick_c50_r1M", 50, 1000000, false, false, false, false, 1},
        {{"k", "w"}, "kestwick_c50_r1M", 50, 1000000, false, true, false, false, 1},
        {{"k", "r", "7"}, "kestwick_c7_r1M", 7, 1000000, false, false, true, false, 1},
        {{"k", "s", "7", "3"}, "kestwick_c7_r3M", 7, 3000000, false, false, false, true, 1},
        {{"k", "sw", "7", "0", "dir/x"}, "dir/x", 7, 0, false, true, false, true, 1},
        {{"k", "as", "9"}, "kestwick_c9_r1M", 9, 1000000, false, true, true, true, 9},
        {{"k", "f", "0"}, "kestwick_c0_r1M", 0, 1000000, false, false, false, true, 0},
        {{"k", "rrww"}, "kestwick_c50_r1M", 50, 1000000, false, true, true, false, 1},
        // The standard conversion's leniency: white space and "+" before, anything after.
        {{"k", "w", " +12abc", "2.5"}, "kestwick_c12_r2M", 12, 2000000, false, true, false, false, 1},
    };
    for (const parse_case& c : cases) {
        const auto parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<invocation>(parsed)) << c.args.size() << " " << c.args.back();
        const invocation& got = std::get<invocation>(parsed);
        EXPECT_EQ(got.p.directory, c.directory);
        EXPECT_EQ(got.p.columns, c.columns);
        EXPECT_EQ(got.p.rows, c.rows);
        EXPECT_EQ(got.usage, c.usage);
        EXPECT_EQ(got.write, c.write);
        EXPECT_EQ(got.read, c.read);
        EXPECT_EQ(got.scan, c.scan);
        EXPECT_EQ(got.scan_count, c.scan_count) << c.args[1];
    }
}

TEST(kestwick_command_line, refuses_what_would_run_something_else) {
    const std::string count_text = "\" is not a decimal number from 0 to 18446744073709551615";
    struct refusal_case {
        std::vector<const char*> args;
        std::string message;
    };
    const std::vector<refusal_case> cases = {
        {{"k", "wx"}, "Wrong operation: x"},
        {{"k", "W"}, "Wrong operation: W"},
        {{"k", "a b"}, "Wrong operation:  "},
        {{"k", "w", "-1"}, "Wrong columns count: \"-1" + count_text},
        {{"k", "w", " -3"}, "Wrong columns count: \" -3" + count_text},
        {{"k", "w", "many"}, "Wrong columns count: \"many" + count_text},
        {{"k", "w", ""}, "Wrong columns count: \"" + count_text},
        {{"k", "w", "18446744073709551616"}, "Wrong columns count: \"18446744073709551616" + count_text},
        {{"k", "w", "1", "-1"}, "Wrong rows count: \"-1" + count_text},
        {{"k", "w", "1", "18446744073710"}, "Wrong rows count: 18446744073710 millions of rows do not fit 64 bits"},
        // The numbers are taken before the letters.
        {{"k", "x", "-1"}, "Wrong columns count: \"-1" + count_text},
    };
    for (const refusal_case& c : cases) {
        const auto parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<refusal>(parsed)) << c.message;
        EXPECT_EQ(std::get<refusal>(parsed).message, c.message);
    }
    // The largest row count that fits.
    EXPECT_TRUE(std::holds_alternative<invocation>(parse({"k", "", "1", "18446744073709"})));
}

TEST(kestwick_command_line, usage_text) {
    std::ostringstream out;
    velmora::benchmark::print_usage("./kestwick", out);
    EXPECT_EQ(out.str(),
              "Usage: ./kestwick mode [columns] [rows] [directory]\n"
              " mode - bitmask from a|w|r|s\n"
              " a - all operations [default]\n"
              " w - write table \n"
              " r - random row read\n"
              " s - scan 1 column\n"
              " f - full table scan\n"
              " directory - benchmark storage directory [\"kestwick_c50_r1M\"]\n"
              " columns - table columns count [50]\n"
              " rows - rows count in millions [1]\n"
              "\n");
}

TEST(kestwick_command_line, a_refusal_prints_its_line_alone_and_exits_with_255) {
    std::ostringstream out;
    const char* argv[] = {"kestwick", "wx", "1", "0", "never-made"};
    EXPECT_EQ(velmora::benchmark::run_kestwick(5, argv, out), 255);
    EXPECT_EQ(out.str(), "Wrong operation: x\n");
    EXPECT_FALSE(std::filesystem::exists("never-made"));
}

TEST(kestwick_command_line, empty_mode_prints_the_parameters_only) {
    std::ostringstream out;
    const char* argv[] = {"kestwick", ""};
    EXPECT_EQ(velmora::benchmark::run_kestwick(2, argv, out), 0);
    EXPECT_EQ(out.str(),
              "PARAMETERS\n==========\n"
              "directory | kestwick_c50_r1M\n"
              "columns   | 50\n"
              "rows      | 1000000\n"
              "\n");
}

}  // namespace
