// A crash at any step of a partition's creation leaves a root that opens: a
// child creates a partition in a root that already holds a table with rows and
// ends at one pass of a failpoint, as a crash there would; a second child then
// starts a storage over the root. The old table is listed with every row, and
// the new partition is either whole (always so once its creation returned) or
// gone from disk, so that it can be created again. Engines run only in the
// children: the parent keeps no worker threads that a fork would lose.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/partition_storage.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/support/crash_child.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t KEPT_ROWS = 20;
const table_id_t NEW_TABLE(2);
const partition_id_t NEW_PART(5);

class partition_creation_crash : public testing::Test {
protected:
    static void SetUpTestSuite() {
        configure_tiny_trees(16 * 1024, 64, 2);
        // A process crash keeps what reached the page cache, so memory-backed
        // files test the same orders as a disk, without its sync delays.
        if (fs::is_directory("/dev/shm")) {
            ::setenv("TMPDIR", "/dev/shm", 1);
        }
    }

    // The root every crash starts from: table 1 with one partition of rows.
    void SetUp() override {
        check_in_child([this] {
            storage::storage store(template_root());
            storage::table_partition* kept =
                store.create_table_partition("kept", table_id_t(1), partition_id_t(1), tree_schema());
            ASSERT_NE(kept, nullptr);
            for (std::int64_t k = 0; k < KEPT_ROWS; ++k) {
                const auto row = row_bytes(k, {k, "kept"});
                kept->upsert(k + 1, rowid_t(), corvane::bytes_view(row.data(), row.size()));
            }
            kept->release();
        });
    }

    fs::path root() const { return dir / "root"; }
    fs::path template_root() const { return dir / "template"; }
    fs::path ack_file() const { return dir / "created"; }

    void reset() const {
        fs::remove_all(root());
        fs::remove(ack_file());
        fs::copy(template_root(), root(), fs::copy_options::recursive);
    }

    // The operation cut short: a start-up, then the creation; its return is acknowledged.
    void create_partition() const {
        storage::storage store(root());
        storage::table_partition* created = store.create_table_partition("fresh", NEW_TABLE, NEW_PART, tree_schema());
        if (created == nullptr) {
            throw errors::error("the creation was refused");
        }
        std::fclose(std::fopen(ack_file().c_str(), "w"));
        created->release();
    }

    void check_after_crash(const std::string& point, unsigned nth) const {
        SCOPED_TRACE(point + " pass " + std::to_string(nth));
        storage::storage store(root());
        std::vector<std::string> listed;
        for (const auto& info : store.get_registry()->collect_partition_info()) {
            listed.push_back(std::to_string(info.table_id.id()) + "/" + std::to_string(info.part_id.id()) + " " +
                             info.name);
        }
        storage::table_partition* kept = store.get_table_partition(table_id_t(1), partition_id_t(1));
        ASSERT_NE(kept, nullptr);
        for (std::int64_t k = 0; k < KEPT_ROWS; ++k) {
            const auto key = key_bytes(k);
            EXPECT_EQ(decode_row(kept->read(KEPT_ROWS, corvane::bytes_view(key.data(), key.size())), k),
                      (row_value{k, "kept"}))
                << "row " << k;
        }
        kept->release();

        const fs::path fresh_dir = root() / "2" / "5";
        if (listed.size() == 2) {
            EXPECT_EQ(listed, (std::vector<std::string>{"1/1 kept", "2/5 fresh"}));
            storage::table_partition* fresh = store.get_table_partition(NEW_TABLE, NEW_PART);
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(fresh->get_schema(), tree_schema());
            fresh->release();
            return;
        }
        EXPECT_EQ(listed, std::vector<std::string>{"1/1 kept"});
        EXPECT_FALSE(fs::exists(ack_file())) << "a creation that returned was lost";
        EXPECT_FALSE(fs::exists(fresh_dir)) << "the half-made directory was left";
        storage::table_partition* again = store.create_table_partition("fresh", NEW_TABLE, NEW_PART, tree_schema());
        ASSERT_NE(again, nullptr);
        again->release();
    }

    const temp_dir dir;
};

TEST_F(partition_creation_crash, a_crash_at_every_step_leaves_a_root_that_opens) {
    const std::vector<std::string> points{
        "directory.sync",
        "file.write",
        "file.sync",
        "schema.before_write",
        "schema.after_write",
        "schema.after_file_sync",
        "schema.after_rename",
        "schema.after_directory_sync",
        "partition.name.before_write",
        "partition.name.after_write",
        "partition.name.after_file_sync",
        "partition.name.after_rename",
        "partition.name.after_directory_sync",
    };
    unsigned crashes = 0;
    for (const std::string& point : points) {
        const unsigned n = crash_at_every_pass(
            point, [this] { reset(); }, [this] { create_partition(); },
            [&](unsigned nth) { check_in_child([&] { check_after_crash(point, nth); }); });
        EXPECT_GT(n, 0u) << point << " was never passed";
        std::printf("%s: %u crashes\n", point.c_str(), n);
        crashes += n;
    }
    std::printf("%u crashes checked\n", crashes);
}

}  // namespace
}  // namespace velmora::test
