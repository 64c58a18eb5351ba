// The table benchmark's printed runs over small tables, each compared in full
// with the measured numbers masked: the write with its progress, the random
// read, the scans of one and of every column, a table of no rows and a scan of
// no columns, and the failures that end a run.
#include "benchmark/kestwick/table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "benchmark/kestwick/command_line.h"
#include "merge-tree/merge_tree.h"
#include "tests/benchmark/masked_text.h"
#include "tests/utils/temp_dir.h"

namespace {

using velmora::benchmark::invocation;
using velmora::test::matches_masked;

std::string parameters(const std::string& directory, uint64_t columns, uint64_t rows) {
    return "PARAMETERS\n==========\ndirectory | " + directory + "\ncolumns   | " + std::to_string(columns) +
           "\nrows      | " + std::to_string(rows) + "\n\n";
}

// A write of a table under a million rows: every percentage from 1 to 100.
std::string write_section() {
    std::string progress;
    for (int p = 1; p <= 100; ++p) {
        progress += std::to_string(p) + " ";
    }
    return "WRITE\n=====\n" + progress +
           "done\n\n"
           "total time (s)           | #\n"
           "uncompressed size (Mb)   | #\n"
           "compressed size (Mb)     | #\n"
           "index htab size (Mb)     | 0.00\n"
           "index data size (Mb)     | 0.00\n"
           "compression ratio        | #\n"
           "write performance (Mb/s) | #\n"
           "write performance (op/s) | #\n\n";
}

const std::string READ_SECTION =
    "RANDOM READ (5s)\n================\n"
    "random read of random column count  | #\n"
    "random read of random column (op/s) | #\n\n";

std::string scan_section(const std::string& elements, const std::string& average, const std::string& extreme) {
    return "SCAN\n====\n"
           "elements total                    | " +
           elements +
           "\n"
           "tuples size total                 | " +
           elements +
           "\n"
           "full column scan. average (Mop/s) | " +
           average +
           "\n"
           "full column scan. min (Mop/s)     | " +
           extreme +
           "\n"
           "full column scan. max (Mop/s)     | " +
           extreme + "\n\n";
}

int run(const std::string& directory, uint64_t columns, uint64_t rows, const std::string& mode, std::string& text) {
    const std::string rows_text = std::to_string(rows / 1000000);
    const std::string columns_text = std::to_string(columns);
    const char* argv[] = {"kestwick", mode.c_str(), columns_text.c_str(), rows_text.c_str(), directory.c_str()};
    std::ostringstream out;
    // Rows below a million go around the command line, which counts millions.
    const auto parsed = velmora::benchmark::parse_command_line(5, argv);
    invocation what = std::get<invocation>(parsed);
    what.p.rows = rows;
    const int status = velmora::benchmark::run(what, out);
    text = out.str();
    return status;
}

TEST(kestwick_table, write_then_scan_of_the_key) {
    velmora::test::temp_dir dir;
    const std::string d = (dir / "t").string();
    std::string text;
    EXPECT_EQ(run(d, 3, 2500, "sw", text), 0);
    EXPECT_TRUE(matches_masked(parameters(d, 3, 2500) + write_section() + scan_section("2500.00", "#", "#"), text));
}

TEST(kestwick_table, all_runs_and_a_scan_of_every_column_but_the_last) {
    velmora::test::temp_dir dir;
    const std::string d = (dir / "t").string();
    std::string text;
    EXPECT_EQ(run(d, 3, 2500, "as", text), 0);
    EXPECT_TRUE(
        matches_masked(parameters(d, 3, 2500) + write_section() + READ_SECTION + scan_section("7500.00", "#", "#"), text));
}

TEST(kestwick_table, a_table_of_no_rows) {
    velmora::test::temp_dir dir;
    const std::string d = (dir / "t").string();
    std::string text;
    EXPECT_EQ(run(d, 2, 0, "ws", text), 0);
    // No progress, no time: the speeds are 0 divided by 0.
    EXPECT_TRUE(matches_masked(parameters(d, 2, 0) +
                                   "WRITE\n=====\n"
                                   "total time (s)           | 0.00\n"
                                   "uncompressed size (Mb)   | 0.00\n"
                                   "compressed size (Mb)     | #\n"
                                   "index htab size (Mb)     | 0.00\n"
                                   "index data size (Mb)     | 0.00\n"
                                   "compression ratio        | 0.00\n"
                                   "write performance (Mb/s) | nan\n"
                                   "write performance (op/s) | nan\n\n" +
                                   scan_section("0.00", "0.00", "0.00"),
                               text));
}

TEST(kestwick_table, full_scan_of_no_columns) {
    velmora::test::temp_dir dir;
    const std::string d = (dir / "t").string();
    std::string text;
    ASSERT_EQ(run(d, 0, 1000, "w", text), 0);
    EXPECT_EQ(run(d, 0, 1000, "f", text), 0);
    EXPECT_EQ(text, parameters(d, 0, 1000) + scan_section("0.00", "nan", "nan"));
}

TEST(kestwick_table, read_without_a_tree_prints_the_loading_error) {
    velmora::test::temp_dir dir;
    std::string cause;
    try {
        velmora::merge_tree::merge_tree tree(dir.path());
    } catch (const std::exception& e) {
        cause = e.what();
    }
    ASSERT_NE(cause, "");
    std::string text;
    EXPECT_EQ(run(dir.path().string(), 3, 1000000, "r", text), 255);
    EXPECT_EQ(text, parameters(dir.path().string(), 3, 1000000) + "RANDOM READ (5s)\n================\n" + cause + "\n");
}

TEST(kestwick_table, another_column_count_is_a_mismatch) {
    velmora::test::temp_dir dir;
    const std::string d = (dir / "t").string();
    std::string text;
    ASSERT_EQ(run(d, 2, 10, "w", text), 0);
    EXPECT_EQ(run(d, 3, 10, "sr", text), 255);
    EXPECT_EQ(text, parameters(d, 3, 10) + "RANDOM READ (5s)\n================\ncolumns count mismatch!\n");
}

TEST(kestwick_table, a_write_refuses_a_directory_of_other_files) {
    velmora::test::temp_dir dir;
    std::ofstream(dir / "notes") << "keep me";
    std::string text;
    EXPECT_EQ(run(dir.path().string(), 1, 10, "w", text), 255);
    EXPECT_EQ(text, parameters(dir.path().string(), 1, 10) + "WRITE\n=====\nRefusing to remove the directory " +
                        dir.path().string() + ": it holds \"notes\", which is not part of a merge tree\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "notes"));
}

TEST(kestwick_table, a_write_replaces_an_earlier_tree) {
    velmora::test::temp_dir dir;
    const std::string d = (dir / "t").string();
    std::string text;
    ASSERT_EQ(run(d, 2, 3000, "w", text), 0);
    // The earlier tree's segment directories are emptied with it.
    bool has_segment = false;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(d)) {
        has_segment |= entry.is_directory() && std::filesystem::exists(entry.path() / "_index");
    }
    ASSERT_TRUE(has_segment);
    ASSERT_EQ(run(d, 2, 1000, "ws", text), 0);
    EXPECT_TRUE(matches_masked(parameters(d, 2, 1000) + write_section() + scan_section("1000.00", "#", "#"), text));
}

TEST(kestwick_table, progress_prints_each_new_percentage_and_done) {
    std::ostringstream out;
    velmora::benchmark::table::submit_progress(1, 0, 3, out);  // 33
    velmora::benchmark::table::submit_progress(2, 1, 3, out);  // 66
    velmora::benchmark::table::submit_progress(5, 4, 1000, out);  // 0 both: nothing
    velmora::benchmark::table::submit_progress(7, 0, 0, out);  // no total: nothing
    velmora::benchmark::table::submit_progress(3, 2, 3, out);
    EXPECT_EQ(out.str(), "33 66 100 done\n\n");
}

}  // namespace
