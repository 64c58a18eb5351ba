// The kestwick program as a user runs it: a whole run at the smallest size,
// and the refusals with their exit status and nothing removed, folders with
// numbered names included.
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

velmora::test::program_result run(std::vector<std::string> args, const velmora::test::temp_dir& dir,
                                  const std::filesystem::path& cwd = {}) {
    return velmora::test::run_program(KESTWICK_PATH, std::move(args), dir.path(), cwd);
}

TEST(kestwick_program, all_runs_on_a_table_of_no_rows_in_the_default_directory) {
    velmora::test::temp_dir dir;
    // No directory argument: kestwick_c1_r0M under the working directory.
    const velmora::test::program_result r = run({"kestwick", "a", "1", "0"}, dir, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("PARAMETERS\n==========\ndirectory | kestwick_c1_r0M\ncolumns   | 1\nrows      | 0\n\nWRITE\n", 0),
              0U)
        << r.out;
    EXPECT_NE(r.out.find("\n\nRANDOM READ (5s)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\nSCAN\n====\nelements total                    | 0.00\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "kestwick_c1_r0M" / "schema"));
    EXPECT_EQ(r.err, "");
}

TEST(kestwick_program, refusals_exit_with_255) {
    velmora::test::temp_dir dir;
    const std::filesystem::path work = dir / "work";
    std::filesystem::create_directory(work);
    std::ofstream(work / "notes") << "keep me";
    struct refusal_case {
        std::vector<std::string> args;
        std::string last_line;
    };
    for (const refusal_case& c : {
             refusal_case{{"kestwick", "wx", "1", "0", "t"}, "Wrong operation: x\n"},
             refusal_case{{"kestwick", "w", "-1", "0", "t"},
                          "Wrong columns count: \"-1\" is not a decimal number from 0 to 18446744073709551615\n"},
             refusal_case{{"kestwick", "w", "1", "99999999999999999999", "t"},
                          "Wrong rows count: \"99999999999999999999\" is not a decimal number from 0 to "
                          "18446744073709551615\n"},
             refusal_case{{"kestwick", "w", "1", "1", "."},
                          "Refusing to remove the directory .: it holds \"notes\", which is not part of a merge tree\n"},
         }) {
        const velmora::test::program_result r = run(c.args, dir, work);
        EXPECT_EQ(r.status, 255) << c.last_line;
        ASSERT_GE(r.out.size(), c.last_line.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.last_line.size()), c.last_line);
        EXPECT_FALSE(std::filesystem::exists(work / "t"));
        EXPECT_TRUE(std::filesystem::exists(work / "notes"));
    }
}

TEST(kestwick_program, a_write_keeps_folders_of_numbered_directories) {
    velmora::test::temp_dir dir;
    for (const char* year : {"2019", "2020"}) {
        std::filesystem::create_directories(dir / "years" / year);
        std::ofstream(dir / "years" / year / "photo.jpg") << "a photo";
    }
    const velmora::test::program_result r = run({"kestwick", "w", "0", "0", "years"}, dir, dir.path());
    EXPECT_EQ(r.status, 255) << r.out;
    bool refused = false;
    for (const char* year : {"2019", "2020"}) {
        const std::string line = "Refusing to remove the directory years: it holds \"" + std::string(year) +
                                 "/photo.jpg\", which is not part of a merge tree\n";
        refused |= r.out.size() >= line.size() && r.out.substr(r.out.size() - line.size()) == line;
    }
    EXPECT_TRUE(refused) << r.out;
    for (const char* year : {"2019", "2020"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / "years" / year / "photo.jpg")) << year;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "years" / "schema"));
}

// Numbered folders belong to a tree only beside its "schema": without one
// they are refused and kept whole, while a tree the program wrote is emptied
// by the next write.
TEST(kestwick_program, a_write_keeps_numbered_folders_without_a_schema) {
    for (const velmora::test::numbered_folder& folder : velmora::test::numbered_folders()) {
        SCOPED_TRACE(folder.name);
        velmora::test::temp_dir dir;
        folder.make(dir.path());
        const velmora::test::program_result r = run({"kestwick", "w", "0", "0", folder.name}, dir, dir.path());
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_TRUE(folder.ends_with_refusal(r.out, folder.name)) << r.out;
        folder.expect_kept(dir.path());
    }
}

TEST(kestwick_program, a_second_write_empties_the_tree_of_the_first) {
    velmora::test::temp_dir dir;
    // A million rows of the key alone: at least one segment.
    const velmora::test::program_result first = run({"kestwick", "w", "0", "1", "t"}, dir, dir.path());
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(std::filesystem::is_directory(dir / "t" / "1"));
    const velmora::test::program_result second = run({"kestwick", "w", "0", "0", "t"}, dir, dir.path());
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "t" / "schema"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t" / "1"));
}

}  // namespace
