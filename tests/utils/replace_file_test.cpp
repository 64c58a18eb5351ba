#include "utils/replace_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace {

namespace fs = std::filesystem;
namespace fp = velmora::utils::failpoint;
using velmora::utils::replace_file;

void put_file(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

std::string file_content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class replace_file_test : public testing::Test {
protected:
    const velmora::test::temp_dir dir;
    const fs::path path = dir / "f";
    const fs::path tmp_path = dir / "f_tmp";
};

TEST_F(replace_file_test, creates_and_replaces_leaving_only_the_final_name) {
    for (const std::string content : {"first version", "", "second, longer than the first version"}) {
        replace_file(path, std::string(content));
        EXPECT_EQ(file_content(path), content);
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f"});
    }
}

TEST_F(replace_file_test, a_temporary_left_by_a_crash_is_overwritten_not_appended_to) {
    put_file(tmp_path, "a torn rewrite that is longer than the new content");
    replace_file(path, std::string("new"));
    EXPECT_EQ(file_content(path), "new");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f"});
}

TEST_F(replace_file_test, a_relative_name_is_placed_and_synced_in_the_current_directory) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_NO_THROW(replace_file("f", std::string("here")));
    fs::current_path(cwd);
    EXPECT_EQ(file_content(path), "here");
}

TEST_F(replace_file_test, a_failure_before_the_rename_keeps_the_old_file_and_removes_the_temporary) {
    put_file(path, "old");
    // A directory at the temporary name: the temporary cannot be opened, and
    // what is there is not the helper's to remove.
    fs::create_directories(tmp_path / "keep");
    EXPECT_THROW(replace_file(path, std::string("new")), errors::system_error);
    EXPECT_EQ(file_content(path), "old");
    EXPECT_TRUE(fs::exists(tmp_path / "keep"));
    fs::remove_all(tmp_path);

    // A directory at the final name: the rename fails after the temporary was written.
    fs::remove(path);
    fs::create_directories(path / "inside");
    try {
        replace_file(path, std::string("new"));
        ADD_FAILURE() << "no exception";
    } catch (const errors::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("rename " + tmp_path.string() + " to " + path.string()),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fs::exists(path / "inside"));
    EXPECT_FALSE(fs::exists(tmp_path));
}

TEST_F(replace_file_test, a_missing_directory_is_an_error_naming_the_temporary) {
    try {
        replace_file(dir / "missing" / "f", std::string("x"));
        ADD_FAILURE() << "no exception";
    } catch (const errors::system_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "missing" / "f_tmp").string()), std::string::npos) << e.what();
    }
}

TEST_F(replace_file_test, a_failure_at_each_step_is_an_io_error_that_leaves_one_whole_file) {
    struct case_t {
        const char* point;
        const char* left;  // the content under the final name afterwards
    };
    const case_t cases[] = {
        {"caller.before_write", "old"},      {"caller.after_write", "old"},
        {"caller.after_file_sync", "old"},   {"file.write", "old"},
        {"file.sync", "old"},
        // Past the rename the new file is in place; the error still tells the
        // caller that it may not be durable.
        {"caller.after_rename", "new"},      {"directory.sync", "new"},
        {"caller.after_directory_sync", "new"},
    };
    for (const auto& c : cases) {
        put_file(path, "old");
        const fp::scoped_arming arming(c.point, fp::action::fail);
        try {
            replace_file(path, std::string("new"), "caller");
            ADD_FAILURE() << c.point << ": no exception";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO) << c.point;
        }
        EXPECT_EQ(fp::passes(c.point), 1u) << c.point;
        EXPECT_EQ(file_content(path), c.left) << c.point;
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f"}) << c.point;
    }
}

TEST_F(replace_file_test, the_default_prefix_names_the_helper) {
    const fp::scoped_arming arming("replace_file.after_write", fp::action::fail);
    EXPECT_THROW(replace_file(path, std::string("new")), errors::system_error);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(tmp_path));
}

}  // namespace
