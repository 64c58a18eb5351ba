#include "storage/root_path.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::storage::normal_root_path;

// A scratch directory, under its canonical path, holding `dir` (with
// `dir/sub`), `link` -> `dir`, `relative` -> "sub/../dir", `chain` -> `link`,
// `ahead` -> the missing `dir/new` and a symbolic link to itself.
class root_path : public testing::Test {
protected:
    root_path() {
        fs::create_directories(base / "dir" / "sub");
        fs::create_directory_symlink(base / "dir", base / "link");
        fs::create_directory_symlink("dir/sub/../../dir", base / "relative");
        fs::create_directory_symlink("link/", base / "chain");
        fs::create_directory_symlink(base / "dir" / "new", base / "ahead");
        fs::create_symlink(base / "loop", base / "loop");
    }

    // Every spelling, given relative to `base`, must come out as `expected`.
    void expect_all(const std::vector<std::string>& spellings, const fs::path& expected) const {
        for (const std::string& spelling : spellings) {
            EXPECT_EQ(normal_root_path(base.string() + "/" + spelling), expected) << '"' << spelling << '"';
        }
    }

    velmora::test::temp_dir scratch;
    fs::path base = fs::canonical(scratch.path());
};

const std::vector<std::string> EXISTING = {
    "dir",        "dir/",       "dir/.", "dir/./", "dir//",       "./dir",
    "dir/sub/..", "sub/../dir", "link",  "link/",  "link/.",      "link/sub/..",
    "relative",   "relative/",  "chain", "chain/.", "dir/sub/../../dir",
};

const std::vector<std::string> NOT_YET = {
    "dir/new",          "dir/new/",         "dir/new/.",          "dir/./new",
    "dir/new/x/..",     "dir/x/../new",     "link/new",           "link/new/",
    "missing/../dir/new", "missing/../link/new", "missing/x/../../link/./new/", "chain/new",
    "relative/new/",    "ahead",            "ahead/",             "ahead/.",
};

TEST_F(root_path, every_spelling_of_an_existing_root_is_its_canonical_path) {
    expect_all(EXISTING, base / "dir");
}

TEST_F(root_path, every_spelling_of_a_missing_root_keeps_its_form_once_it_exists) {
    expect_all(NOT_YET, base / "dir" / "new");
    EXPECT_FALSE(fs::exists(base / "dir" / "new")) << "nothing is created";
    fs::create_directory(base / "dir" / "new");
    expect_all(NOT_YET, base / "dir" / "new");
}

TEST_F(root_path, a_deeper_missing_tail_is_normalised_lexically) {
    expect_all({"dir/a/b/", "dir/a/./b/.", "link/a/c/../b", "dir/a/b/c/.."}, base / "dir" / "a" / "b");
}

TEST_F(root_path, a_relative_path_starts_at_the_working_directory) {
    const fs::path before = fs::current_path();
    fs::current_path(base / "dir" / "sub");
    const fs::path up = normal_root_path("..");
    const fs::path sibling = normal_root_path("../../link/new/");
    const fs::path here = normal_root_path(".");
    fs::current_path(before);
    EXPECT_EQ(up, base / "dir");
    EXPECT_EQ(sibling, base / "dir" / "new");
    EXPECT_EQ(here, base / "dir" / "sub");
}

TEST(root_path_bounds, the_file_system_root_stays_itself) {
    for (const char* spelling : {"/", "/.", "/..", "//", "/../.."}) {
        EXPECT_EQ(normal_root_path(spelling), fs::path("/")) << '"' << spelling << '"';
    }
}

TEST(root_path_bounds, an_empty_path_is_refused) {
    try {
        normal_root_path("");
        FAIL() << "no exception";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "Empty string passed as storage path");
    }
}

TEST_F(root_path, a_path_that_cannot_be_resolved_names_itself) {
    const std::string looping = (base / "loop" / "root").string();
    try {
        normal_root_path(looping);
        FAIL() << "no exception";
    } catch (const errors::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("'" + looping + "'"), std::string::npos) << e.what();
    }
}

}  // namespace
