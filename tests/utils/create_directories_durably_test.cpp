// create_directories_durably, seen in the system calls it makes: each missing
// level is made and its parent fsynced before the next one, from the top down;
// levels that exist are left alone; a failure names the level and takes back
// what the call made. The calls are recorded by tests/support/syscall_recorder
// (create_directories_durably.cmake).
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/syscall_recorder.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"
#include "utils/file.h"

namespace {

namespace fs = std::filesystem;
using syscall_recorder::call;
using syscall_recorder::event;
using velmora::utils::create_directories_durably;

class durable_directories : public testing::Test {
protected:
    // The directories made and synced, each relative to the scratch directory ("." for itself).
    std::vector<std::string> steps(const std::vector<event>& events) const {
        std::vector<std::string> out;
        for (const event& e : events) {
            if (e.what == call::mkdir || e.what == call::fsync) {
                out.push_back(std::string(syscall_recorder::name(e.what)) + " " +
                              (e.path == dir ? std::string(".") : e.path.lexically_relative(dir).string()));
            }
        }
        return out;
    }

    std::vector<std::string> recorded(const fs::path& path) const {
        syscall_recorder::start(dir);
        create_directories_durably(path);
        return steps(syscall_recorder::stop());
    }

    const velmora::test::temp_dir scratch;
    const fs::path dir = fs::canonical(scratch.path());
};

TEST_F(durable_directories, each_new_level_is_synced_into_its_parent_before_the_next) {
    struct case_t {
        const char* existing;  // made beforehand; empty for none
        std::string path;      // relative to the scratch directory
        std::vector<std::string> expected;
    };
    const case_t cases[] = {
        {"", "a/b/c", {"mkdir a", "fsync .", "mkdir a/b", "fsync a", "mkdir a/b/c", "fsync a/b"}},
        // The deepest level there is synced in its parent too: its maker may
        // not have done so yet.
        {"a", "a/b/c", {"fsync .", "mkdir a/b", "fsync a", "mkdir a/b/c", "fsync a/b"}},
        {"a/b/c", "a/b/c", {"fsync a/b"}},
        {"", "a/b/", {"mkdir a", "fsync .", "mkdir a/b", "fsync a"}},
        {"", "a/./b", {"mkdir a", "fsync .", "mkdir a/b", "fsync a"}},
        {"", "a/../b", {"mkdir a", "fsync .", "mkdir b", "fsync ."}},
    };
    for (const case_t& c : cases) {
        fs::remove_all(dir / "a");
        fs::remove_all(dir / "b");
        if (*c.existing != '\0') {
            fs::create_directories(dir / c.existing);
        }
        EXPECT_EQ(recorded(dir / c.path), c.expected) << c.path << " over " << c.existing;
        EXPECT_TRUE(fs::is_directory(dir / c.path)) << c.path;
    }
}

// However the path is spelt (relative, with a trailing separator, ".", ".."
// or doubled separators), each level made is synced into its real parent, the
// working directory included, never into itself; and the path as spelt names
// a directory afterwards.
TEST_F(durable_directories, every_spelling_syncs_each_new_level_into_its_real_parent) {
    struct case_t {
        const char* existing;  // made beforehand, relative to the scratch directory; empty for none
        std::string path;      // relative to the working directory "w"; after a leading "/", to the scratch one
        std::vector<std::string> expected;
    };
    const case_t cases[] = {
        {"", "t", {"fsync .", "mkdir w/t", "fsync w"}},
        {"", "t/", {"fsync .", "mkdir w/t", "fsync w"}},
        {"", "t/.", {"fsync .", "mkdir w/t", "fsync w"}},
        {"", "./t", {"fsync .", "mkdir w/t", "fsync w"}},
        {"", "a/b/..", {"fsync .", "mkdir w/a", "fsync w", "mkdir w/a/b", "fsync w/a"}},
        {"", "x/../t", {"fsync .", "mkdir w/x", "fsync w", "mkdir w/t", "fsync w"}},
        {"",
         "s/u//v/",
         {"fsync .", "mkdir w/s", "fsync w", "mkdir w/s/u", "fsync w/s", "mkdir w/s/u/v", "fsync w/s/u"}},
        {"", "/abs/t/", {"mkdir abs", "fsync .", "mkdir abs/t", "fsync abs"}},
        {"", "/w/./t", {"fsync .", "mkdir w/t", "fsync w"}},
        // A level there already is synced in its real parent, not in itself.
        {"w/t", "t/", {"fsync w"}},
        {"w/t", "t/.", {"fsync w"}},
        {"w/t/u", "t/u/..", {"fsync w"}},
        {"w/t", "/w/t/", {"fsync w"}},
        {"w/a", "a/b/..", {"fsync w", "mkdir w/a/b", "fsync w/a"}},
        {"", ".", {"fsync ."}},
    };
    const fs::path work = dir / "w";
    fs::create_directory(work);
    const fs::path cwd = fs::current_path();
    fs::current_path(work);
    for (const case_t& c : cases) {
        for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
            fs::remove_all(entry.path());
        }
        fs::remove_all(dir / "abs");
        if (*c.existing != '\0') {
            fs::create_directories(dir / c.existing);
        }
        const fs::path path = c.path[0] == '/' ? dir / c.path.substr(1) : fs::path(c.path);
        EXPECT_EQ(recorded(path), c.expected) << c.path << " over " << c.existing;
        EXPECT_TRUE(fs::is_directory(path)) << c.path;
    }
    fs::current_path(cwd);
}

TEST_F(durable_directories, a_file_in_the_way_is_an_error_naming_it) {
    std::ofstream(dir / "f") << "x";
    for (const fs::path& path : {dir / "f", dir / "f" / "x"}) {
        try {
            create_directories_durably(path);
            ADD_FAILURE() << path << ": no error";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind((dir / "f").string() + ": ", 0), 0u) << e.what();
        }
    }
}

TEST_F(durable_directories, a_failure_takes_back_the_levels_made) {
    struct case_t {
        const char* name;
        call what;
        fs::path on;
    };
    const case_t cases[] = {
        {"mkdir of the deepest", call::mkdir, dir / "a" / "b" / "c"},
        {"fsync of the top level's parent", call::fsync, dir},
        {"fsync of a level made", call::fsync, dir / "a" / "b"},
    };
    for (const case_t& c : cases) {
        syscall_recorder::start(dir);
        syscall_recorder::fail(c.what, c.on, 1, EIO);
        try {
            create_directories_durably(dir / "a" / "b" / "c");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO) << c.name;
        }
        syscall_recorder::stop();
        EXPECT_FALSE(fs::exists(dir / "a")) << c.name;
        // A retry makes and syncs every level again.
        EXPECT_EQ(recorded(dir / "a" / "b" / "c"),
                  (std::vector<std::string>{"mkdir a", "fsync .", "mkdir a/b", "fsync a", "mkdir a/b/c", "fsync a/b"}))
            << c.name;
        fs::remove_all(dir / "a");
    }
}

TEST_F(durable_directories, syncs_pass_the_directory_failpoint) {
    namespace fp = velmora::utils::failpoint;
    const fp::scoped_arming armed("directory.sync", fp::action::fail, 2);
    EXPECT_THROW(create_directories_durably(dir / "a" / "b"), errors::system_error);
    EXPECT_EQ(fp::passes("directory.sync"), 2u);
    EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
