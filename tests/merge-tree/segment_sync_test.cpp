// The segment writer's durability, seen in the system calls it makes: every
// file of the segment is fsynced with its whole content before the segment
// directory is, and the tree directory holding it last, all before close()
// returns; a failure injected at any call leaves a directory that either
// fails to open or opens with every row. The calls are recorded by
// tests/support/syscall_recorder (segment_sync.cmake).
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/segment.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "tests/merge-tree/segment_test_util.h"
#include "tests/support/syscall_recorder.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using namespace segment_test;
using syscall_recorder::call;
using syscall_recorder::event;

std::vector<row> sync_rows() {
    std::vector<row> rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back({numbered("k", static_cast<long long>(i / 2)), i % 2, 100 - i, i == 5, i, std::string(i, 'x'), i * 0.5});
    }
    sort_rows(rows);
    return rows;
}

std::string describe(const std::vector<event>& events) {
    std::string text;
    for (const auto& e : events) {
        text += "\n  " + syscall_recorder::to_string(e);
    }
    return text;
}

class segment_sync : public testing::Test {
protected:
    const velmora::test::temp_dir scratch;
    const fs::path tree = fs::canonical(scratch.path());
    const fs::path directory = tree / "1";
    const column_file_test::scoped_hint hint{4};  // several blocks per column file
};

TEST_F(segment_sync, files_then_segment_directory_then_tree_directory) {
    syscall_recorder::start(tree);
    write_segment(directory, mixed_schema(), sync_rows(), 4);
    const std::vector<event> events = syscall_recorder::stop();

    std::map<fs::path, size_t> last_file_sync;
    size_t last_directory_sync = events.size();
    size_t last_tree_sync = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
        const event& e = events[i];
        if (e.what == call::rename && last_file_sync.count(e.path)) {
            // A file written aside and synced is in place once renamed.
            last_file_sync[e.to] = last_file_sync[e.path];
            continue;
        }
        if (e.what != call::fsync) {
            continue;
        }
        if (e.path == directory) {
            last_directory_sync = i;
        } else if (e.path == tree) {
            last_tree_sync = i;
        } else {
            last_file_sync[e.path] = i;
        }
    }
    ASSERT_LT(last_directory_sync, events.size()) << "the segment directory was never synced" << describe(events);
    ASSERT_LT(last_tree_sync, events.size()) << "the tree directory was never synced" << describe(events);
    EXPECT_LT(last_directory_sync, last_tree_sync) << describe(events);

    for (const auto& entry : fs::directory_iterator(directory)) {
        const fs::path file = entry.path();
        ASSERT_TRUE(last_file_sync.count(file)) << file << " never synced" << describe(events);
        const size_t at = last_file_sync[file];
        EXPECT_LT(at, last_directory_sync) << file << describe(events);
        EXPECT_EQ(events[at].size, fs::file_size(file)) << file << ": bytes written after its fsync";
        for (size_t i = at + 1; i < events.size(); ++i) {
            EXPECT_FALSE(events[i].path == file && events[i].what == call::write) << file << describe(events);
        }
    }
    // Nothing is written or synced after the tree directory.
    for (size_t i = last_tree_sync + 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].what, call::close) << describe(events);
    }
}

// A missing "_index" rebuilt on opening replaces nothing half-written: it is
// written aside, synced, renamed into place and the directory synced.
TEST_F(segment_sync, rebuilt_index_is_written_aside_and_renamed) {
    write_segment(directory, mixed_schema(), sync_rows(), 4);
    fs::remove(directory / "_index");
    syscall_recorder::start(tree);
    const velmora::merge_tree::segment seg(directory, 4);
    const std::vector<event> events = syscall_recorder::stop();
    std::vector<std::string> steps;
    for (const event& e : events) {
        if (e.what != call::write && e.what != call::close) {
            steps.push_back(std::string(syscall_recorder::name(e.what)) + " " +
                            e.path.lexically_relative(tree).string());
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"fsync 1/_index_tmp", "rename 1/_index_tmp", "fsync 1"}))
        << describe(events);
    EXPECT_TRUE(fs::exists(directory / "_index"));
}

TEST_F(segment_sync, a_failure_at_any_call_leaves_no_half_written_segment) {
    const std::vector<row> rows = sync_rows();
    syscall_recorder::start(tree);
    write_segment(directory, mixed_schema(), rows, 4);
    const std::vector<event> clean = syscall_recorder::stop();
    fs::remove_all(directory);

    // Every write, fsync and rename of the clean run, by its number among the calls of its kind on its file.
    struct fault {
        call what;
        fs::path path;
        int nth;
    };
    std::vector<fault> faults;
    std::map<std::pair<call, fs::path>, int> seen;
    for (const event& e : clean) {
        const int nth = ++seen[{e.what, e.path}];
        if (e.what != call::close) {
            faults.push_back({e.what, e.path, nth});
        }
    }
    ASSERT_GT(faults.size(), 30u) << describe(clean);

    for (const fault& f : faults) {
        const std::string name = std::string(syscall_recorder::name(f.what)) + " " +
                                 f.path.lexically_relative(tree).string() + " #" + std::to_string(f.nth);
        syscall_recorder::start(tree);
        syscall_recorder::fail(f.what, f.path, f.nth, EIO);
        bool written = true;
        try {
            write_segment(directory, mixed_schema(), rows, 4);
        } catch (const errors::error&) {
            written = false;
        }
        const std::vector<event> events = syscall_recorder::stop();
        bool hit = false;
        for (const event& e : events) {
            hit = hit || e.error != 0;
        }
        EXPECT_TRUE(hit) << name << ": the fault was not reached" << describe(events);
        EXPECT_FALSE(written) << name << ": the failure went unreported";

        try {
            const velmora::merge_tree::segment seg(directory, 4);
            EXPECT_EQ(read_segment(seg), as_stored(rows)) << name << ": opened with other rows";
        } catch (const errors::error&) {
        }
        fs::remove_all(directory);
    }
}

}  // namespace
