// The benchmarks' tree directory under power-loss rules, seen in the system
// calls: a missing directory is made with each new level synced into its
// parent, whatever the spelling of its path. The calls are recorded by
// tests/support/syscall_recorder (tree_directory_sync.cmake).
#include "benchmark/common/tree_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/syscall_recorder.h"
#include "tests/utils/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using syscall_recorder::call;
using syscall_recorder::event;

TEST(tree_directory_sync, a_missing_directory_is_made_durable_level_by_level) {
    struct case_t {
        std::string path;  // relative to the working directory "w"; after a leading "/", to the scratch one
        std::vector<std::string> expected;
    };
    const case_t cases[] = {
        {"t1", {"fsync .", "mkdir w/t1", "fsync w"}},
        {"t2/", {"fsync .", "mkdir w/t2", "fsync w"}},
        {"sub/t/.", {"fsync .", "mkdir w/sub", "fsync w", "mkdir w/sub/t", "fsync w/sub"}},
        {"/abs/t/", {"mkdir abs", "fsync .", "mkdir abs/t", "fsync abs"}},
    };
    const velmora::test::temp_dir scratch;
    const fs::path dir = fs::canonical(scratch.path());
    const auto relative = [&](const fs::path& p) {
        return p == dir ? std::string(".") : p.lexically_relative(dir).string();
    };
    fs::create_directory(dir / "w");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir / "w");
    for (const case_t& c : cases) {
        const fs::path path = c.path[0] == '/' ? dir / c.path.substr(1) : fs::path(c.path);
        syscall_recorder::start(dir);
        velmora::benchmark::recreate_tree_directory(path);
        std::vector<std::string> steps;
        for (const event& e : syscall_recorder::stop()) {
            if (e.what == call::mkdir || e.what == call::fsync) {
                steps.push_back(std::string(syscall_recorder::name(e.what)) + " " + relative(e.path));
            }
        }
        EXPECT_EQ(steps, c.expected) << c.path;
        EXPECT_TRUE(fs::is_directory(path)) << c.path;
    }
    fs::current_path(cwd);
}

}  // namespace
