// The directory a benchmark writes into: which entries a merge tree may own,
// that only such a directory is emptied, and the size measured on disk.
#include "benchmark/common/tree_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "benchmark/common/printed_number.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

using velmora::benchmark::is_tree_entry;
using velmora::benchmark::recreate_tree_directory;

void touch(const std::filesystem::path& path, std::size_t size = 0) {
    std::ofstream(path) << std::string(size, 'x');
}

TEST(tree_directory, tree_entries) {
    struct entry {
        const char* name;
        bool directory;
        bool owned;
    };
    for (const entry& e : {entry{"schema", false, true}, entry{"dropped", false, true}, entry{"_layout_7", false, true},
                           entry{"_layout_007", false, true}, entry{"schema_tmp", false, true},
                           entry{"_layout_12_tmp", false, true}, entry{"12", true, true},
                           entry{"12", false, false}, entry{"schema", true, false}, entry{"_layout_", false, false},
                           entry{"_layout_1x", false, false}, entry{"_layout_1", true, false},
                           entry{"dropped_tmp", false, false}, entry{"notes.txt", false, false},
                           entry{"1a", true, false}, entry{"_tmp", false, false},
                           entry{"99999999999999999999", true, false}}) {
        EXPECT_EQ(is_tree_entry(e.name, e.directory), e.owned) << e.name << (e.directory ? "/" : "");
    }
}

TEST(tree_directory, creates_a_missing_directory_with_its_parents) {
    velmora::test::temp_dir dir;
    recreate_tree_directory(dir / "a/b/c");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a/b/c"));
}

TEST(tree_directory, empties_a_directory_of_tree_entries_only) {
    velmora::test::temp_dir dir;
    touch(dir / "schema");
    touch(dir / "_layout_3");
    std::filesystem::create_directory(dir / "2");
    touch(dir / "2" / "anything.bin");
    recreate_tree_directory(dir.path());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    recreate_tree_directory(dir.path());  // an empty one stays empty
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(tree_directory, refuses_a_directory_of_other_files_and_removes_nothing) {
    velmora::test::temp_dir dir;
    touch(dir / "schema");
    std::filesystem::create_directory(dir / "2");
    touch(dir / "thesis.tex");
    try {
        recreate_tree_directory(dir.path());
        FAIL() << "no refusal";
    } catch (const errors::error& e) {
        EXPECT_NE(std::string(e.what()).find("\"thesis.tex\", which is not part of a merge tree"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "schema"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2"));
    EXPECT_TRUE(std::filesystem::exists(dir / "thesis.tex"));
}

TEST(tree_directory, refuses_a_file_and_a_link_in_place_of_the_directory) {
    velmora::test::temp_dir dir;
    touch(dir / "file");
    EXPECT_THROW(recreate_tree_directory(dir / "file"), errors::error);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file"));
    std::filesystem::create_directory(dir / "target");
    std::filesystem::create_directory_symlink(dir / "target", dir / "link");
    EXPECT_THROW(recreate_tree_directory(dir / "link"), errors::error);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

TEST(tree_directory, size_on_disk_counts_the_files_below) {
    velmora::test::temp_dir dir;
    touch(dir / "schema", 10);
    std::filesystem::create_directories(dir / "2" / "deeper");
    touch(dir / "2" / "a.bin", 100);
    touch(dir / "2" / "deeper" / "b", 1000);
    EXPECT_EQ(velmora::benchmark::size_on_disk(dir.path()), 1110U);
}

TEST(printed_number, non_finite_values_print_alike_everywhere) {
    struct printed_case {
        double value;
        const char* text;
    };
    const double zero = 0;
    for (const printed_case& c : {printed_case{zero / zero, "nan"}, printed_case{-(zero / zero), "nan"},
                                  printed_case{1 / zero, "inf"}, printed_case{-1 / zero, "-inf"},
                                  printed_case{1.5, "1.50"}, printed_case{-0.004, "-0.00"}}) {
        std::ostringstream out;
        out << std::fixed;
        out.precision(2);
        out << velmora::benchmark::printed_number{c.value};
        EXPECT_EQ(out.str(), c.text);
    }
}

}  // namespace
