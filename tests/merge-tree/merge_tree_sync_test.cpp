// The merge tree's directories under power-loss rules, seen in the system
// calls it makes: creating a tree makes each missing level of its path durable
// in its parent, the deepest last, before the constructor returns; removing a
// dropped tree syncs the tree directory after every other entry is gone and
// before the "dropped" marker goes. The calls are recorded by
// tests/support/syscall_recorder (merge_tree_sync.cmake).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/support/syscall_recorder.h"
#include "tests/utils/temp_dir.h"

namespace velmora::merge_tree {
namespace {

namespace fs = std::filesystem;
using syscall_recorder::call;
using syscall_recorder::event;

std::string describe(const std::vector<event>& events) {
    std::string text;
    for (const auto& e : events) {
        text += "\n  " + syscall_recorder::to_string(e);
    }
    return text;
}

class merge_tree_sync : public testing::Test {
protected:
    static void SetUpTestSuite() { test::configure_tiny_trees(4096, 16, 2); }

    // The directories made and synced, in order, each relative to the scratch directory ("." for itself).
    std::vector<std::string> directory_steps(const std::vector<event>& events) const {
        std::vector<std::string> out;
        for (const event& e : events) {
            if (e.what == call::mkdir || (e.what == call::fsync && fs::is_directory(e.path))) {
                out.push_back(std::string(syscall_recorder::name(e.what)) + " " + relative(e.path));
            }
        }
        return out;
    }

    std::string relative(const fs::path& p) const {
        return p == dir ? std::string(".") : p.lexically_relative(dir).string();
    }

    const test::temp_dir scratch;
    const fs::path dir = fs::canonical(scratch.path());
    const fs::path tree_dir = dir / "root" / "7" / "3";
};

TEST_F(merge_tree_sync, creation_makes_each_new_level_durable_in_its_parent) {
    struct case_t {
        const char* existing;  // made beforehand, relative to the scratch directory; empty for none
        std::vector<std::string> expected;
    };
    const case_t cases[] = {
        {"",
         {"mkdir root", "fsync .", "mkdir root/7", "fsync root", "mkdir root/7/3", "fsync root/7", "fsync root/7/3"}},
        // The deepest level there is synced in its parent too: its maker may
        // not have done so yet.
        {"root", {"fsync .", "mkdir root/7", "fsync root", "mkdir root/7/3", "fsync root/7", "fsync root/7/3"}},
        {"root/7", {"fsync root", "mkdir root/7/3", "fsync root/7", "fsync root/7/3"}},
        {"root/7/3", {"fsync root/7", "fsync root/7/3"}},
    };
    for (const case_t& c : cases) {
        fs::remove_all(dir / "root");
        if (*c.existing != '\0') {
            fs::create_directories(dir / c.existing);
        }
        syscall_recorder::start(dir);
        const merge_tree tree(test::tree_schema(), tree_dir);
        const std::vector<event> events = syscall_recorder::stop();
        EXPECT_EQ(directory_steps(events), c.expected) << "existing: " << c.existing << describe(events);
    }
}

TEST_F(merge_tree_sync, removal_syncs_the_tree_directory_before_the_marker_goes) {
    merge_tree tree(test::tree_schema(), tree_dir);
    for (std::int64_t k = 0; k < 4; ++k) {
        test::upsert(tree, k + 1, k, {k, "value"});
    }
    tree.flush_memtable();
    ASSERT_TRUE(tree.mark_as_dropped());
    const fs::path marker = tree_dir / merge_tree::DROPPED_FILENAME;

    syscall_recorder::start(dir);
    tree.remove_dropped();
    const std::vector<event> events = syscall_recorder::stop();
    ASSERT_FALSE(fs::exists(tree_dir));

    const auto at = [&](call what, const fs::path& path) {
        return static_cast<size_t>(std::find_if(events.begin(), events.end(),
                                                [&](const event& e) { return e.what == what && e.path == path; }) -
                                   events.begin());
    };
    const size_t marker_removed = at(call::remove, marker);
    const size_t tree_synced = at(call::fsync, tree_dir);
    ASSERT_LT(marker_removed, events.size()) << describe(events);
    ASSERT_LT(tree_synced, marker_removed) << describe(events);
    size_t others = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const event& e = events[i];
        if (e.what == call::remove && e.path != marker && e.path != tree_dir) {
            ++others;
            EXPECT_LT(i, tree_synced) << syscall_recorder::to_string(e) << describe(events);
        }
    }
    // The schema, the layout and the segment directory with its files.
    EXPECT_GT(others, 3u) << describe(events);
    EXPECT_GT(at(call::remove, tree_dir), marker_removed) << describe(events);
}

}  // namespace
}  // namespace velmora::merge_tree
