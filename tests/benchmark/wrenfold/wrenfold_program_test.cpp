// The wrenfold driver as a user runs it: a small write, the read of what it
// wrote, the refusal of a directory without a taxi-rides tree, bad arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/benchmark/numbered_folders.h"
#include "tests/support/run_program.h"
#include "tests/utils/temp_dir.h"

namespace {

velmora::test::program_result run(std::vector<std::string> args, const velmora::test::temp_dir& dir) {
    return velmora::test::run_program(WRENFOLD_PATH, std::move(args), dir.path());
}

TEST(wrenfold_program, writes_then_reads_a_small_tree) {
    velmora::test::temp_dir dir;
    const std::string tree = (dir / "taxi").string();
    const velmora::test::program_result written = run({"wrenfold", "write", tree, "0.1"}, dir);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out.rfind("Writing 0.10 megabytes to \"" + tree + "\"\nprogres: 0 1 2 ", 0), 0U) << written.out;
    EXPECT_NE(written.out.find("\nWrite performance, op/s: "), std::string::npos) << written.out;

    const velmora::test::program_result read = run({"wrenfold", "read", tree}, dir);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out.rfind("Reading from \"" + tree + "\"\n", 0), 0U) << read.out;
    EXPECT_NE(read.out.find("\n48: "), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("\nQuery 4: "), std::string::npos) << read.out;
    EXPECT_EQ(read.err, "");
}

// Numbered folders belong to a tree only beside its "schema": without one
// they are refused and kept whole, while a tree the program wrote is emptied
// by the next write (which writes one row however small its size).
TEST(wrenfold_program, a_write_keeps_numbered_folders_without_a_schema) {
    for (const velmora::test::numbered_folder& folder : velmora::test::numbered_folders()) {
        SCOPED_TRACE(folder.name);
        velmora::test::temp_dir dir;
        folder.make(dir.path());
        const std::string spelt = (dir / folder.name).string();
        const velmora::test::program_result r = run({"wrenfold", "write", spelt, "0"}, dir);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(folder.ends_with_refusal(r.err, spelt)) << r.err;
        folder.expect_kept(dir.path());
    }
}

TEST(wrenfold_program, a_second_write_empties_the_tree_of_the_first) {
    velmora::test::temp_dir dir;
    const std::string tree = (dir / "taxi").string();
    ASSERT_EQ(run({"wrenfold", "write", tree, "0.1"}, dir).status, 0);
    ASSERT_TRUE(std::filesystem::is_directory(dir / "taxi" / "1"));
    ASSERT_EQ(run({"wrenfold", "write", tree, "0"}, dir).status, 0);
    const velmora::test::program_result read = run({"wrenfold", "read", tree}, dir);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("\nNumber of tuples: 1\n"), std::string::npos) << read.out;
}

TEST(wrenfold_program, read_says_when_there_is_no_taxi_rides_tree) {
    velmora::test::temp_dir dir;
    const std::string empty = (dir / "empty").string();
    std::filesystem::create_directory(empty);
    const velmora::test::program_result r = run({"wrenfold", "read", empty}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\"" + empty + "\" holds no taxi-rides merge tree\n");
}

TEST(wrenfold_program, bad_arguments) {
    velmora::test::temp_dir dir;
    const std::string usage = "Usage: wrenfold write <directory> <megabytes>\n       wrenfold read <directory>\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"wrenfold"},
                                                 {"wrenfold", "write", "x"},
                                                 {"wrenfold", "read"},
                                                 {"wrenfold", "scan", "x"}}) {
        const velmora::test::program_result r = run(args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, usage);
    }
    const std::string tree = (dir / "t").string();
    for (const char* size : {"-1", "abc", "1e999", "2x", ""}) {
        const velmora::test::program_result r = run({"wrenfold", "write", tree, size}, dir);
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_EQ(r.err, std::string("Wrong size: \"") + size + "\" is not a number of megabytes\n");
        EXPECT_FALSE(std::filesystem::exists(tree));
    }
    // A directory of someone's files is refused, not emptied.
    const velmora::test::program_result r = run({"wrenfold", "write", dir.path().string(), "1"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("which is not part of a merge tree"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "stderr"));

    // Nor is one of numbered folders.
    const std::filesystem::path years = dir / "years2";
    for (const char* year : {"2019", "2020"}) {
        std::filesystem::create_directories(years / year);
        std::ofstream(years / year / "photo.jpg") << "a photo";
    }
    const velmora::test::program_result numbered = run({"wrenfold", "write", years.string(), "0"}, dir);
    EXPECT_EQ(numbered.status, 1);
    EXPECT_NE(numbered.err.find("/photo.jpg\", which is not part of a merge tree"), std::string::npos) << numbered.err;
    for (const char* year : {"2019", "2020"}) {
        EXPECT_TRUE(std::filesystem::exists(years / year / "photo.jpg")) << year;
    }
    EXPECT_FALSE(std::filesystem::exists(years / "schema"));
}

}  // namespace
