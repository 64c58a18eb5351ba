// The taxi-rides routines: the write's printed progress and figures, the check
// for a taxi-rides tree, and the read benchmark's lines over a written tree
// and over a tree without rows, compared in full with the measured numbers masked.
#include "benchmark/wrenfold/taxi_benchmark.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "benchmark/generator/table_generator.h"
#include "benchmark/generator/taxi_tuple_generator.h"
#include "merge-tree/merge_tree.h"
#include "tests/benchmark/masked_text.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

using velmora::test::matches_masked;

const std::string WRITE_FIGURES =
    "Time: # seconds\n"
    "Compressed size: # MB\n"
    "Compresion ratio: #\n"
    "Write performance, MB/s: #\n"
    "Write performance, op/s: #\n";

std::string quoted(const std::filesystem::path& p) {
    std::ostringstream out;
    out << p;
    return out.str();
}

// The scan lines of every taxi-rides column and the four query lines.
std::string scan_lines() {
    std::string text = "Full scans for each of columns, in Mop/s:\n";
    for (int i = 0; i < 49; ++i) {
        text += std::to_string(i) + ": #\n";
    }
    return text + "Query 1: # s\nQuery 2: # s\nQuery 3: # s\nQuery 4: # s\n";
}

uint64_t count_rows(const std::filesystem::path& directory) {
    velmora::merge_tree::merge_tree tree(directory);
    velmora::utils::bitset key(1);
    key.set(0);
    auto iterator = tree.get_iterator(0, key);
    uint64_t rows = 0;
    while (iterator->get_next([&](const velmora::tuple_view&) { ++rows; })) {
    }
    return rows;
}

TEST(taxi_benchmark, a_write_of_0_megabytes_writes_one_row) {
    velmora::test::temp_dir dir;
    std::ostringstream out;
    velmora::benchmark::do_write_benchmark(dir / "t", 0, out);
    EXPECT_TRUE(matches_masked("Writing 0.00 megabytes to " + quoted(dir / "t") + "\nprogres: 0\n" + WRITE_FIGURES,
                               out.str()));
    EXPECT_EQ(count_rows(dir / "t"), 1U);
}

TEST(taxi_benchmark, a_write_of_1_megabyte_prints_every_percentage) {
    velmora::test::temp_dir dir;
    std::ostringstream out;
    velmora::benchmark::do_write_benchmark(dir / "t", 1, out);
    std::string progress = "progres: 0";
    for (int p = 1; p <= 100; ++p) {
        progress += ' ';
        progress += std::to_string(p);
    }
    EXPECT_TRUE(matches_masked("Writing 1.00 megabytes to " + quoted(dir / "t") + "\n" + progress + "\n" + WRITE_FIGURES,
                               out.str()));
    EXPECT_TRUE(velmora::benchmark::has_taxi_drives_merge_tree(dir / "t"));
}

TEST(taxi_benchmark, a_write_refuses_bad_sizes_and_other_peoples_directories) {
    velmora::test::temp_dir dir;
    std::ofstream(dir / "notes") << "keep me";
    for (double size : {-1.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        std::ostringstream out;
        EXPECT_THROW(velmora::benchmark::do_write_benchmark(dir / "t", size, out), errors::error) << size;
        EXPECT_FALSE(std::filesystem::exists(dir / "t"));
    }
    std::ostringstream out;
    EXPECT_THROW(velmora::benchmark::do_write_benchmark(dir.path(), 1, out), errors::error);
    EXPECT_TRUE(std::filesystem::exists(dir / "notes"));
}

TEST(taxi_benchmark, only_a_tree_of_the_taxi_schema_is_one) {
    velmora::test::temp_dir dir;
    EXPECT_FALSE(velmora::benchmark::has_taxi_drives_merge_tree(dir / "missing"));
    std::filesystem::create_directory(dir / "empty");
    EXPECT_FALSE(velmora::benchmark::has_taxi_drives_merge_tree(dir / "empty"));
    std::filesystem::create_directory(dir / "files");
    std::ofstream(dir / "files" / "schema") << "not a schema";
    EXPECT_FALSE(velmora::benchmark::has_taxi_drives_merge_tree(dir / "files"));
    {
        velmora::table_generator other(48);
        velmora::merge_tree::merge_tree tree(other.get_schema(), dir / "other");
    }
    EXPECT_FALSE(velmora::benchmark::has_taxi_drives_merge_tree(dir / "other"));
    {
        velmora::benchmark::taxi_tuple_generator taxi;
        velmora::merge_tree::merge_tree tree(*taxi.get_schema(), dir / "taxi");
    }
    EXPECT_TRUE(velmora::benchmark::has_taxi_drives_merge_tree(dir / "taxi"));
}

TEST(taxi_benchmark, read_of_a_written_tree) {
    velmora::test::temp_dir dir;
    std::ostringstream written;
    velmora::benchmark::do_write_benchmark(dir / "t", 0.2, written);
    const uint64_t rows = count_rows(dir / "t");
    std::ostringstream out;
    velmora::benchmark::do_read_benchmark(dir / "t", out);
    EXPECT_TRUE(matches_masked("Reading from " + quoted(dir / "t") +
                                   "\nMerge-tree loaded in # seconds\n"
                                   "Collecting trip ids ... done in # seconds\n"
                                   "Number of tuples: " +
                                   std::to_string(rows) +
                                   "\n"
                                   "Random read of random column: ",
                               out.str().substr(0, out.str().find("Random read of random column: ") + 30)));
    const std::string rest = out.str().substr(out.str().find(" op/s\n") + 6);
    EXPECT_TRUE(matches_masked(scan_lines(), rest));
}

TEST(taxi_benchmark, read_of_a_tree_without_rows_skips_the_random_reads) {
    velmora::test::temp_dir dir;
    {
        velmora::benchmark::taxi_tuple_generator taxi;
        velmora::merge_tree::merge_tree tree(*taxi.get_schema(), dir / "t");
    }
    std::ostringstream out;
    velmora::benchmark::do_read_benchmark(dir / "t", out);
    std::string zero_scans = "Full scans for each of columns, in Mop/s:\n";
    for (int i = 0; i < 49; ++i) {
        zero_scans += std::to_string(i) + ": 0.00\n";
    }
    EXPECT_TRUE(matches_masked("Reading from " + quoted(dir / "t") +
                                   "\nMerge-tree loaded in # seconds\n"
                                   "Collecting trip ids ... done in # seconds\n"
                                   "Number of tuples: 0\n"
                                   "The merge tree holds no rows: no random reads\n" +
                                   zero_scans + "Query 1: # s\nQuery 2: # s\nQuery 3: # s\nQuery 4: # s\n",
                               out.str()));
}

TEST(taxi_benchmark, read_without_a_tree_throws_after_its_first_line) {
    velmora::test::temp_dir dir;
    std::ostringstream out;
    EXPECT_THROW(velmora::benchmark::do_read_benchmark(dir.path(), out), errors::error);
    EXPECT_EQ(out.str(), "Reading from " + quoted(dir.path()) + "\n");
}

}  // namespace
