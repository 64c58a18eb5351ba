// Flushes that fail while the frozen mem-tables hold every buffer the tree can
// get: a writer that needs a buffer gets the failure rather than waiting for
// ever, reads, scans, flushes and closing from other threads go on, and once
// the disk works again writes resume without a reopen and every acknowledged
// row is there. The same holds for a writer into another tree of the region,
// while a healthy region only makes writers wait. Every step runs on a thread
// of its own with a bounded wait, so a hang fails the test instead of stalling
// it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/identifier.h"
#include "merge-tree/mem-table/grid.h"
#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"
#include "utils/bitset.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace velmora::merge_tree {
namespace {

namespace fp = utils::failpoint;
using test::read_row;
using test::row_value;
using testing::HasSubstr;

// 64 rows or so per mem-table, in a region of a few of them; a test keeps
// those it does not want the trees to have.
constexpr std::size_t MEMTABLE_BYTES = 4096;
constexpr std::size_t REGION_BUFFERS = 8;
constexpr auto BOUND = std::chrono::seconds(30);

// A step on a thread of its own.
struct bounded_run {
    std::future<void> done;
    std::thread runner;
};

template <typename F>
bounded_run start(F step) {
    std::packaged_task<void()> task(std::move(step));
    bounded_run run{task.get_future(), {}};
    run.runner = std::thread(std::move(task));
    return run;
}

// Waits for the step at most BOUND and rethrows what it threw. A step that
// has not returned by then hangs; its thread cannot be stopped, so the
// process ends.
void finish(bounded_run& run, const char* what) {
    if (run.done.wait_for(BOUND) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(BOUND.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    run.runner.join();
    run.done.get();
}

template <typename F>
void bounded(const char* what, F step) {
    bounded_run run = start(std::move(step));
    finish(run, what);
}

struct failure_case {
    const char* name;
    std::size_t buffers;  // of the region that the tree may use
    const char* point;    // armed while the disk fails; none for a healthy disk
    fp::action what;
    int failures;         // upserts that fail before the disk works again
};

// The keys written to a tree, as acknowledged or refused, with the refusals' texts.
struct row_ledger {
    std::vector<int> acknowledged;
    std::vector<int> refused;
    std::vector<std::string> messages;

    // Upserts key `k`; true when acknowledged, the error text saved otherwise.
    bool record_upsert(merge_tree& t, int k) {
        try {
            test::upsert(t, k + 1, k, {k, "r"});
            acknowledged.push_back(k);
            return true;
        } catch (const errors::error& e) {
            refused.push_back(k);
            messages.emplace_back(e.what());
            return false;
        }
    }

    // Every acknowledged row is read back, and no refused one.
    void expect_rows(merge_tree& t) const {
        for (int k : acknowledged) {
            ASSERT_EQ(read_row(t, 100000, k), (row_value{k, "r"})) << k;
        }
        for (int k : refused) {
            ASSERT_EQ(read_row(t, 100000, k), std::nullopt) << k;
        }
    }
};

std::shared_ptr<mem_table::data_region> the_region() {
    return mem_table::grid::get_instance().get_or_create_region(profile_id_t("0"), 0);
}

// Takes buffers of the region until `left` are free for the trees.
void hold_buffers_beyond(std::size_t left, std::vector<mem_table::data_region::buffer_t>& held) {
    const auto region = the_region();
    ASSERT_GE(region->num_buffers(), left);
    bounded("taking the spare buffers", [&] {
        while (held.size() < region->num_buffers() - left) {
            held.push_back(region->get_buffer());
        }
    });
}

std::size_t count_scanned_rows(merge_tree& t) {
    std::size_t n = 0;
    const auto it = t.get_iterator(merge_tree::NEWEST, utils::bitset(3, true));
    while (it->get_next([&](const tuple_view&) { ++n; })) {
    }
    return n;
}

class merge_tree_flush_failure_test : public testing::TestWithParam<failure_case>, protected row_ledger {
protected:
    static void SetUpTestSuite() { test::configure_tiny_trees(MEMTABLE_BYTES, REGION_BUFFERS, 4); }
    void SetUp() override {
        tree = std::make_unique<merge_tree>(test::tree_schema(), dir.path());
        // So that the tree's frozen mem-tables can hold all the others.
        hold_buffers_beyond(GetParam().buffers, held);
    }
    void TearDown() override {
        fp::disarm_all();
        if (tree) {
            bounded("closing", [&] { tree.reset(); });
        }
    }

    bool try_upsert(int k) { return record_upsert(*tree, k); }
    std::size_t scanned_rows() const { return count_scanned_rows(*tree); }

    const test::temp_dir dir;
    std::unique_ptr<merge_tree> tree;
    std::vector<mem_table::data_region::buffer_t> held;
};

TEST_P(merge_tree_flush_failure_test, writers_fail_while_the_disk_fails_and_go_on_once_it_works) {
    const failure_case& c = GetParam();
    int next = 0;
    // Rows before the failure, in the mem-table that then fails to flush.
    bounded("upserting", [&] {
        for (; next < 10; ++next) {
            ASSERT_TRUE(try_upsert(next));
        }
    });
    if (c.point != nullptr) {
        fp::arm(c.point, c.what);
    }
    // A reader on another thread all along, which must not hang behind the
    // writer.
    std::atomic<bool> writing{true};
    bounded_run reader = start([&] {
        while (writing.load()) {
            for (int k = 0; k < 10; ++k) {
                ASSERT_EQ(read_row(*tree, 100000, k), (row_value{k, "r"})) << k;
            }
        }
    });
    bounded("upserting while the disk fails", [&] {
        const int last = next + 2000;
        while (static_cast<int>(refused.size()) < c.failures && next < last) {
            try_upsert(next++);
        }
        if (c.what == fp::action::keep_failing) {
            return;
        }
        // A single failure is over once reported.
        for (const int end = next + 300; next < end; ++next) {
            EXPECT_TRUE(try_upsert(next)) << messages.back();
        }
    });
    writing.store(false);
    finish(reader, "reading during the writes");
    ASSERT_EQ(static_cast<int>(refused.size()), c.failures);
    if (c.point != nullptr) {
        EXPECT_GT(fp::passes(c.point), 0u) << "the disk never failed";
    }
    for (const std::string& m : messages) {
        EXPECT_THAT(m, HasSubstr("Flush of merge tree " + dir.path().string() + " failed"));
        EXPECT_THAT(m, HasSubstr(std::string("failpoint ") + c.point));
    }

    if (c.what == fp::action::keep_failing) {
        // The failure stands: each writer that needs a buffer is told so and
        // writes nothing, while reads, scans and flushes from other threads
        // go on.
        bounded("upserting once more", [&] {
            EXPECT_FALSE(try_upsert(next++));
            EXPECT_THAT(messages.back(), HasSubstr("Flush of merge tree"));
        });
        // The flush freezes the active mem-table, so the removal needs a new one.
        bounded("flushing", [&] { EXPECT_THROW(tree->flush_memtable(), errors::system_error); });
        bounded("removing", [&] { EXPECT_THROW(test::remove(*tree, 50000, acknowledged.front()), errors::error); });
        bounded("reading", [&] { expect_rows(*tree); });
        bounded("scanning", [&] { EXPECT_EQ(scanned_rows(), acknowledged.size()); });
        fp::disarm(c.point);
    }

    // The disk works: writes go on without a reopen.
    bounded("upserting after the failure", [&] {
        for (const int end = next + 300; next < end; ++next) {
            EXPECT_TRUE(try_upsert(next)) << messages.back();
        }
    });
    bounded("flushing", [&] { tree->flush_memtable(); });
    bounded("reading", [&] { expect_rows(*tree); });
    bounded("scanning", [&] { EXPECT_EQ(scanned_rows(), acknowledged.size()); });
    bounded("closing", [&] { tree.reset(); });
    held.clear();
    bounded("reopening", [&] {
        merge_tree reopened(dir.path());
        expect_rows(reopened);
    });
}

// Closing while the disk keeps failing: the rows that did not reach disk are
// lost, but the close returns.
using merge_tree_close_failure_test = merge_tree_flush_failure_test;

TEST_P(merge_tree_close_failure_test, closing_while_the_disk_keeps_failing_returns) {
    const fp::scoped_arming arming(GetParam().point, fp::action::keep_failing);
    bounded("upserting while the disk fails", [&] {
        for (int k = 0; k < 2000 && refused.empty(); ++k) {
            try_upsert(k);
        }
    });
    EXPECT_EQ(refused.size(), 1u);
    bounded("closing while the disk fails", [&] { tree.reset(); });
}

// Two trees on one region: x fails to flush, y is written meanwhile.
class merge_tree_region_stall_test : public testing::Test {
protected:
    struct written_tree : row_ledger {
        const test::temp_dir dir;
        std::unique_ptr<merge_tree> tree = std::make_unique<merge_tree>(test::tree_schema(), dir.path());
        bool broken = false;

        // Every flush of the tree fails from now on, and nothing else's: its
        // directory is moved away and a file stands in its place.
        void break_directory() {
            std::filesystem::rename(dir.path(), away());
            std::ofstream(dir.path()) << "not a directory";
            broken = true;
        }
        void repair_directory() {
            if (std::exchange(broken, false)) {
                std::filesystem::remove(dir.path());
                std::filesystem::rename(away(), dir.path());
            }
        }
        std::filesystem::path away() const { return dir.path().string() + ".away"; }
        // The start of the refusal of a write into this tree.
        std::string refusal() const { return "Flush of merge tree " + dir.path().string() + " failed"; }

        bool try_upsert(int k) { return record_upsert(*tree, k); }
        void upsert_all(int from, int to) {
            for (int k = from; k < to; ++k) {
                ASSERT_TRUE(try_upsert(k)) << messages.back();
            }
        }
        std::size_t scanned_rows() const { return count_scanned_rows(*tree); }
        void expect_rows_after_reopening() {
            tree.reset();
            merge_tree reopened(dir.path());
            expect_rows(reopened);
        }
    };

    static void SetUpTestSuite() { test::configure_tiny_trees(MEMTABLE_BYTES, REGION_BUFFERS, 4); }
    void TearDown() override {
        fp::disarm_all();
        x.repair_directory();
        bounded("closing", [&] {
            x.tree.reset();
            y.tree.reset();
        });
    }

    written_tree x;
    written_tree y;
    std::vector<mem_table::data_region::buffer_t> held;
};

TEST_F(merge_tree_region_stall_test, a_writer_into_another_tree_gets_the_region_failure_and_goes_on_once_it_works) {
    hold_buffers_beyond(2, held);
    const auto region = the_region();
    // y's rows are on disk and it holds no buffer.
    bounded("writing y", [&] {
        y.upsert_all(0, 100);
        y.tree->flush_memtable();
    });
    fp::arm("segment.before_close", fp::action::keep_failing);
    // x's writers fill the region and then get x's failure: its frozen
    // mem-tables hold every buffer.
    bounded("writing x while the disk fails", [&] {
        for (int k = 0; k < 2000 && x.refused.size() < 3; ++k) {
            x.try_upsert(k);
        }
    });
    ASSERT_EQ(x.refused.size(), 3u);
    EXPECT_EQ(region->get_balance(), 0);

    bounded("writing y while x's disk fails", [&] {
        EXPECT_FALSE(y.try_upsert(100));
        EXPECT_THAT(y.messages.back(), HasSubstr("memory region's flushes failed"));
        EXPECT_THAT(y.messages.back(), HasSubstr(x.refusal() + ": failpoint segment.before_close"));
    });
    bounded("reading y", [&] { y.expect_rows(*y.tree); });
    bounded("scanning y", [&] { EXPECT_EQ(y.scanned_rows(), y.acknowledged.size()); });
    bounded("reading x", [&] { x.expect_rows(*x.tree); });
    bounded("scanning x", [&] { EXPECT_EQ(x.scanned_rows(), x.acknowledged.size()); });

    // The disk works: the balancer's retry of x frees the buffers.
    fp::disarm("segment.before_close");
    bounded("writing y after the failure", [&] { y.upsert_all(200, 500); });
    bounded("writing x after the failure", [&] { x.upsert_all(3000, 3300); });
    bounded("reading y", [&] { y.expect_rows(*y.tree); });
    bounded("reading x", [&] { x.expect_rows(*x.tree); });
    bounded("reopening y", [&] { y.expect_rows_after_reopening(); });
    bounded("reopening x", [&] { x.expect_rows_after_reopening(); });
}

TEST_F(merge_tree_region_stall_test, writers_into_two_trees_of_a_healthy_region_only_wait) {
    hold_buffers_beyond(2, held);
    bounded_run writing_x = start([&] { x.upsert_all(0, 1500); });
    bounded_run writing_y = start([&] { y.upsert_all(0, 1500); });
    finish(writing_x, "writing x");
    finish(writing_y, "writing y");
    bounded("reading", [&] {
        x.expect_rows(*x.tree);
        y.expect_rows(*y.tree);
    });
}

TEST_F(merge_tree_region_stall_test, a_tree_whose_flush_keeps_failing_takes_no_further_buffer_and_others_write_on) {
    const auto region = the_region();
    x.break_directory();
    // x's writers are refused once its first flush has failed, each after one
    // retry, and x holds no more buffers than when its failure began: its
    // frozen mem-table and its full active one.
    bounded("writing x while its directory is unusable", [&] {
        for (int k = 0; k < 3000; ++k) {
            x.try_upsert(k);
        }
    });
    ASSERT_FALSE(x.refused.empty());
    for (const std::string& m : x.messages) {
        EXPECT_THAT(m, HasSubstr(x.refusal() + ", so the write is refused: "));
        EXPECT_THAT(m, HasSubstr("Not a directory"));
    }
    EXPECT_EQ(region->get_balance(), static_cast<std::int64_t>(REGION_BUFFERS - 2));

    // y, on a working disk, writes on and its flushes free its buffers.
    bounded("writing y", [&] { y.upsert_all(0, 3000); });
    bounded("writing x again", [&] { EXPECT_FALSE(x.try_upsert(3000)); });
    bounded("reading y", [&] { y.expect_rows(*y.tree); });
    bounded("reading x", [&] { x.expect_rows(*x.tree); });
    bounded("scanning x", [&] { EXPECT_EQ(x.scanned_rows(), x.acknowledged.size()); });

    // x's disk works again: its writes go on without a reopen.
    x.repair_directory();
    bounded("writing x after the repair", [&] { x.upsert_all(4000, 7000); });
    bounded("reading x", [&] { x.expect_rows(*x.tree); });
    bounded("reopening y", [&] { y.expect_rows_after_reopening(); });
    bounded("reopening x", [&] { x.expect_rows_after_reopening(); });
}

TEST_F(merge_tree_region_stall_test, a_writer_that_waits_for_its_own_flush_is_not_failed_by_another_tree) {
    hold_buffers_beyond(2, held);
    // x keeps one frozen mem-table that it cannot flush, y has the other buffer.
    bounded("writing x", [&] { x.upsert_all(0, 10); });
    x.break_directory();
    bounded("flushing x", [&] { EXPECT_THROW(x.tree->flush_memtable(), errors::system_error); });
    // Each of y's rotations waits for y's own flush to free its buffer, while
    // the balancer's retries of x keep failing.
    bounded("writing y", [&] { y.upsert_all(0, 3000); });
    x.repair_directory();
    bounded("writing x after the repair", [&] { x.upsert_all(10, 300); });
    bounded("reopening y", [&] { y.expect_rows_after_reopening(); });
    bounded("reopening x", [&] { x.expect_rows_after_reopening(); });
}

const failure_case HEALTHY[] = {
    {"healthy_1", 1, nullptr, fp::action::count, 0},
    {"healthy_2", 2, nullptr, fp::action::count, 0},
};

// A single failure refuses only a writer that waited for the failed flush
// (one buffer); with a free buffer the next rotation's retry absorbs it.
const failure_case FAILING[] = {
    {"sync_once_1", 1, "file.sync", fp::action::fail, 1},
    {"sync_once_2", 2, "file.sync", fp::action::fail, 0},
    {"lasting_1", 1, "segment.before_close", fp::action::keep_failing, 3},
    {"lasting_2", 2, "segment.before_close", fp::action::keep_failing, 3},
};

std::string case_name(const testing::TestParamInfo<failure_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(healthy, merge_tree_flush_failure_test, testing::ValuesIn(HEALTHY), case_name);
INSTANTIATE_TEST_SUITE_P(failing, merge_tree_flush_failure_test, testing::ValuesIn(FAILING), case_name);
INSTANTIATE_TEST_SUITE_P(failing, merge_tree_close_failure_test, testing::ValuesIn(FAILING), case_name);

}  // namespace
}  // namespace velmora::merge_tree
