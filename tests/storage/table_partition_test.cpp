#include "storage/table_partition.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "schema/column_descriptor.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using storage::table_partition;

class table_partition_test : public testing::Test {
protected:
    static void SetUpTestSuite() { configure_tiny_trees(16 * 1024, 64, 2); }

    fs::path partition_dir() const { return dir / "7" / "3"; }

    std::unique_ptr<table_partition> create(const std::string& name = "t") const {
        return std::make_unique<table_partition>(tree_schema(), partition_dir(), name);
    }

    temp_dir dir;
};

TEST_F(table_partition_test, name_file_holds_the_name_bytes_exactly) {
    const std::string name = "t\xC3\xA4\xFF\x01 x";
    {
        auto partition = create(name);
        EXPECT_EQ(fs::file_size(partition_dir() / "name"), name.size());
        EXPECT_EQ(partition->load_name(), name);
        EXPECT_EQ(partition->get_name(), "");
        EXPECT_EQ(partition->get_partition_id().id(), 0);
        EXPECT_EQ(partition->get_retention_token(), 1u);
    }
    table_partition reopened(partition_dir());
    EXPECT_EQ(reopened.load_name(), name);
    EXPECT_THROW(reopened.store_name("other"), errors::error);
    reopened.reset_name("other");
    EXPECT_EQ(reopened.load_name(), "other");
}

TEST_F(table_partition_test, creation_fails_when_a_name_file_is_there) {
    create("first");
    EXPECT_THROW(create("second"), errors::error);
    EXPECT_EQ(table_partition(partition_dir()).load_name(), "first");
}

TEST_F(table_partition_test, a_missing_name_file_fails_the_read) {
    table_partition partition(tree_schema(), partition_dir());
    EXPECT_THROW(partition.load_name(), errors::error);
}

// A name renamed in whose directory sync then fails goes again, so that the
// failed creation's removal, if cut short, leaves one that never completed.
TEST_F(table_partition_test, a_name_whose_sync_failed_goes_before_the_rest) {
    {
        const utils::failpoint::scoped_arming failing("partition.name.after_rename", utils::failpoint::action::fail);
        EXPECT_THROW(create("t"), errors::system_error);
    }
    EXPECT_FALSE(fs::exists(partition_dir() / "name"));
    EXPECT_TRUE(table_partition::is_unfinished(partition_dir()));
}

// "name" goes in last and whole, so that a directory without it tells a
// creation cut short; one that holds anything else is never taken for one.
// Entries are written as `ls -F` lists them: a trailing '/' is a directory
// holding a user's file, a trailing '@' a symbolic link to a regular file.
TEST_F(table_partition_test, only_what_creation_writes_before_the_name_reads_as_unfinished) {
    const struct {
        std::vector<std::string> entries;
        bool unfinished;
    } cases[] = {
        {{}, true},
        {{"schema_tmp"}, true},
        {{"schema"}, true},
        {{"schema", "name_tmp"}, true},
        {{"schema", "name"}, false},
        {{"schema", "name_tmp", "name"}, false},
        {{"schema", "_layout_1"}, false},
        {{"schema", "dropped"}, false},
        {{"schema", "other"}, false},
        {{"schema/"}, false},
        {{"schema_tmp/"}, false},
        {{"schema", "name_tmp/"}, false},
        {{"schema@"}, false},
        {{"schema", "name_tmp@"}, false},
    };
    const fs::path elsewhere = dir / "elsewhere";
    std::ofstream(elsewhere) << "x";
    for (const auto& c : cases) {
        fs::remove_all(partition_dir());
        fs::create_directories(partition_dir());
        std::string listing;
        for (const std::string& entry : c.entries) {
            const fs::path path = partition_dir() / entry.substr(0, entry.find_first_of("/@"));
            if (entry.ends_with('/')) {
                fs::create_directory(path);
                std::ofstream(path / "notes.txt") << "x";
            } else if (entry.ends_with('@')) {
                fs::create_symlink(elsewhere, path);
            } else {
                std::ofstream(path) << "x";
            }
            listing += entry + " ";
        }
        EXPECT_EQ(table_partition::is_unfinished(partition_dir()), c.unfinished) << listing;
    }
    fs::remove_all(partition_dir());
    fs::create_directories(partition_dir() / "1");
    EXPECT_FALSE(table_partition::is_unfinished(partition_dir())) << "a segment directory";

    fs::remove_all(partition_dir());
    create("t").reset();
    EXPECT_FALSE(table_partition::is_unfinished(partition_dir()));
    EXPECT_EQ(entries(partition_dir()), (std::vector<std::string>{"name", "schema"}));
}

TEST_F(table_partition_test, reads_and_writes_reach_the_tree) {
    auto partition = create();
    const auto row = row_bytes(1, {5, "five"});
    const auto key = key_bytes(1);
    partition->upsert(10, rowid_t(), bytes_view(row.data(), row.size()));
    EXPECT_EQ(decode_row(partition->read(10, bytes_view(key.data(), key.size())), 1), (row_value{5, "five"}));
    EXPECT_TRUE(partition->read(9, bytes_view(key.data(), key.size())).empty());
    EXPECT_TRUE(partition->remove(20, rowid_t(), bytes_view(key.data(), key.size())));
    EXPECT_FALSE(partition->remove(30, rowid_t(), bytes_view(key.data(), key.size())));
    EXPECT_TRUE(partition->read(20, bytes_view(key.data(), key.size())).empty());
    partition->do_full_compaction();
    EXPECT_EQ(level_seqnos(partition->get_tree()).size(), 1u);
    EXPECT_EQ(decode_row(partition->read(15, bytes_view(key.data(), key.size())), 1), (row_value{5, "five"}));
    EXPECT_TRUE(partition->read(20, bytes_view(key.data(), key.size())).empty());
}

TEST_F(table_partition_test, schema_changes_are_not_implemented_and_change_nothing) {
    auto partition = create();
    const auto before = entries(partition_dir());
    const schema::column_descriptor extra("x", corvane_type::INT32, true);
    const auto expect_refused = [](const auto& change) {
        try {
            change();
            ADD_FAILURE() << "the change was made";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "not implemented");
        }
    };
    expect_refused([&] { partition->add_column(extra); });
    expect_refused([&] { partition->drop_column("v"); });
    expect_refused([&] { partition->modify_column("v", extra); });
    EXPECT_EQ(partition->get_schema().get_columns(), tree_schema().get_columns());
    EXPECT_EQ(entries(partition_dir()), before);
}

TEST_F(table_partition_test, drop_without_scans_removes_the_directory_once) {
    auto partition = create();
    partition->drop();
    EXPECT_TRUE(partition->is_dropped());
    EXPECT_FALSE(fs::exists(partition_dir()));
    EXPECT_EQ(partition->get_retention_token(), 0u);
    partition->drop();
    EXPECT_EQ(partition->get_retention_token(), 0u);
    // A scan after the drop gets an iterator without rows, not a null one.
    auto scan = partition->get_projection_pipeline(merge_tree::merge_tree::NEWEST, utils::bitset(3, true));
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(scan->get_next([](const tuple_view&) { ADD_FAILURE() << "a row"; }));
    EXPECT_EQ(partition->get_retention_token(), 0u);
}

}  // namespace
}  // namespace velmora::test
