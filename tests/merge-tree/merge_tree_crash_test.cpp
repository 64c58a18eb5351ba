// Crash-point injection: a child process runs a workload on a fresh tree and
// ends at one pass of a failpoint, as a crash there would; a second child
// reopens what is left and checks it. Every flushed (acknowledged) row is
// readable with its value, no row version is served twice, the tag names a
// stored row, and every layout on disk reads whole and lists only existing
// directories. Trees live only in the children: the parent keeps no worker
// threads that a fork would lose.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_reader_pack.h"
#include "merge-tree/layout_recovery.h"
#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/support/crash_child.h"
#include "utils/failpoint.h"

namespace velmora::merge_tree {
namespace {

namespace fs = std::filesystem;
using test::read_row;
using test::row_value;

constexpr int BATCHES = 4;
constexpr int BATCH_ROWS = 24;

// Row k of batch b: key k, written at timestamp 100 * b + k + 1; rows of later
// batches overwrite the keys of earlier ones in part.
std::int64_t key_of(int b, int i) { return b * (BATCH_ROWS / 2) + i; }
tx_timestamp ts_of(int b, int i) { return 100 * b + i + 1; }
row_value value_of(int b, int i) { return {b * 1000 + i, "batch " + std::to_string(b)}; }

class merge_tree_crash : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::configure_tiny_trees(2048, 64, 2);
        // A process crash keeps what reached the page cache, so memory-backed
        // files test the same orders as a disk, without its sync delays.
        if (fs::is_directory("/dev/shm")) {
            ::setenv("TMPDIR", "/dev/shm", 1);
        }
    }

    fs::path tree_dir() const { return dir / "tree"; }
    fs::path ack_file() const { return dir / "acks"; }

    void reset() const {
        fs::remove_all(tree_dir());
        fs::remove(ack_file());
    }

    // The workload: batches of upserts, each acknowledged once flushed.
    void write_batches() const {
        const int acks = ::open(ack_file().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0664);
        merge_tree tree(test::tree_schema(), tree_dir());
        for (int b = 0; b < BATCHES; ++b) {
            for (int i = 0; i < BATCH_ROWS; ++i) {
                test::upsert(tree, ts_of(b, i), key_of(b, i), value_of(b, i), rowid_t(key_of(b, i), ts_of(b, i)));
            }
            if (b == 2) {
                EXPECT_TRUE(test::remove(tree, ts_of(b, BATCH_ROWS), key_of(b, 0), rowid_t(key_of(b, 0), ts_of(b, BATCH_ROWS))));
            }
            tree.flush_memtable();
            const char mark = static_cast<char>('0' + b);
            if (::write(acks, &mark, 1) != 1) {
                std::abort();
            }
        }
        ::close(acks);
    }

    int acknowledged() const {
        std::ifstream in(ack_file());
        std::string marks;
        in >> marks;
        return static_cast<int>(marks.size());
    }

    // The state a crash left: layouts whole, acknowledged rows there once.
    void check_after_crash(const std::string& point, unsigned nth) const {
        SCOPED_TRACE(point + " pass " + std::to_string(nth));
        if (!fs::exists(tree_dir() / "schema")) {
            EXPECT_EQ(acknowledged(), 0);
            return;
        }
        const layout_choice choice = choose_layout(tree_dir());
        EXPECT_TRUE(choice.rejected.empty()) << choice.rejected.front().reason;
        const int acks = acknowledged();
        merge_tree tree(tree_dir());
        check_rows(tree, acks);
        // The tree goes on working after recovery.
        test::upsert(tree, 10000, 9999, {1, "after"});
        tree.flush_memtable();
        EXPECT_EQ(read_row(tree, 10000, 9999), (row_value{1, "after"}));
    }

    void check_rows(merge_tree& tree, int acks) const {
        // Each version at most once across all segments.
        std::set<std::pair<std::int64_t, tx_timestamp>> versions;
        for (const auto& level : tree.get_state()->levels) {
            for (const auto& seg : level) {
                column_reader_pack pack;
                pack.prepare(*seg, seg->get_schema().num_columns() + 1);
                for (uint32_t r = 0; r < seg->get_num_tuples(); ++r) {
                    std::int64_t k = 0;
                    tx_timestamp ts = 0;
                    std::memcpy(&k, pack.get_reader(0).value_bytes(r).data(), sizeof k);
                    std::memcpy(&ts, pack.get_reader(3).value_bytes(r).data(), sizeof ts);
                    EXPECT_TRUE(versions.emplace(k, ts).second) << "version " << k << "@" << ts << " twice";
                }
            }
        }
        // Every version of an acknowledged batch reads back; others read
        // back right or not at all.
        for (int b = 0; b < BATCHES; ++b) {
            for (int i = 0; i < BATCH_ROWS; ++i) {
                const bool stored = versions.contains({key_of(b, i), ts_of(b, i)});
                EXPECT_TRUE(stored || b >= acks) << "batch " << b << " row " << i << " is lost";
                if (stored) {
                    EXPECT_EQ(read_row(tree, ts_of(b, i), key_of(b, i)), value_of(b, i))
                        << "batch " << b << " row " << i;
                }
            }
        }
        if (acks > 2) {
            EXPECT_FALSE(read_row(tree, ts_of(2, BATCH_ROWS), key_of(2, 0)));
        }
        // The tag names a version the tree holds.
        const persisted_row_tag tag = tree.get_last_persisted_row_tag();
        if (tag.ts != 0) {
            EXPECT_TRUE(versions.contains({tag.rowid.get_most_significant_bits(), tag.ts}));
        }
    }

    const test::temp_dir dir;
};

TEST_F(merge_tree_crash, every_acknowledged_row_survives_a_crash_at_every_file_step) {
    const std::vector<std::string> points{
        "segment.before_close", "segment.after_close",       "layout.before_write", "layout.after_write",
        "layout.after_file_sync", "layout.after_rename",     "layout.after_directory_sync",
        "layout.before_remove", "layout.after_remove",       "segment.before_remove", "file.sync",
        "directory.sync",       "file.write"};
    unsigned crashes = 0;
    for (const auto& point : points) {
        const unsigned n = test::crash_at_every_pass(
            point, [this] { reset(); }, [this] { write_batches(); },
            [&](unsigned nth) { test::check_in_child([&] { check_after_crash(point, nth); }); });
        std::printf("%s: %u crashes\n", point.c_str(), n);
        crashes += n;
    }
    // A run that reached none of them would test nothing.
    EXPECT_GT(crashes, 100u);
    std::printf("%u crashes checked\n", crashes);
}

TEST_F(merge_tree_crash, a_crash_while_dropping_leaves_a_tree_that_is_dropped_or_whole) {
    const auto drop = [this] {
        write_batches();
        merge_tree tree(tree_dir());
        if (tree.mark_as_dropped()) {
            tree.remove_dropped();
        }
    };
    for (const std::string point : {"dropped.before_create", "dropped.after_sync", "file.sync", "directory.sync"}) {
        test::crash_at_every_pass(
            point, [this] { reset(); }, drop,
            [&](unsigned nth) {
                test::check_in_child([&] {
                    SCOPED_TRACE(point + " pass " + std::to_string(nth));
                    if (!fs::exists(tree_dir() / "schema") && !fs::exists(tree_dir() / "dropped")) {
                        EXPECT_EQ(acknowledged(), 0);
                        return;
                    }
                    merge_tree tree(tree_dir());
                    if (tree.is_dropped()) {
                        tree.remove_dropped();
                        EXPECT_FALSE(fs::exists(tree_dir()));
                    } else {
                        check_rows(tree, acknowledged());
                    }
                });
            });
    }
}

}  // namespace
}  // namespace velmora::merge_tree
