// The start-up walk of the storage directory, over fake partitions on disk.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../utils/temp_dir.h"
#include "fake_partition.h"
#include "utils/exceptions.h"
#include "utils/log.h"

namespace {

namespace fs = std::filesystem;
using velmora::partition_id_t;
using velmora::table_id_t;
using velmora::test::fake_partition_control;
using velmora::test::fake_storage;
using velmora::test::write_fake_partition;

std::vector<std::string> listed(const fake_storage& storage) {
    std::vector<std::string> rows;
    for (const auto& info : storage.get_registry()->collect_partition_info()) {
        rows.push_back(std::to_string(info.table_id.id()) + "/" + std::to_string(info.part_id.id()) + " " + info.name);
    }
    return rows;
}

class startup_walk : public testing::Test {
protected:
    fake_partition_control control;
    velmora::test::scoped_control installed{control};
    velmora::test::temp_dir dir;
    fs::path root = dir / "root";
};

TEST_F(startup_walk, missing_root_registers_nothing_and_creation_makes_the_path) {
    fake_storage storage(root);
    EXPECT_TRUE(listed(storage).empty());
    EXPECT_FALSE(fs::exists(root));

    velmora::schema::descriptor schema;
    auto* partition = storage.create_table_partition("t", table_id_t(4), partition_id_t(2), schema);
    ASSERT_NE(partition, nullptr);
    EXPECT_TRUE(fs::exists(root / "4" / "2" / "name"));
    partition->release();
}

TEST_F(startup_walk, registers_only_canonical_partition_directories) {
    write_fake_partition(root / "7" / "3", "orders");
    for (const char* stray : {"7/tmp", "7/3x", "7/03", "x/1", "7abc/1", "007/1", "+7/1"}) {
        write_fake_partition(root / stray, "stray", true);
    }
    std::ofstream(root / "notes") << "n";
    std::ofstream(root / "7" / "5") << "a file, not a partition";

    fake_storage storage(root);
    EXPECT_EQ(listed(storage), std::vector<std::string>{"7/3 orders"});
    // Only the one partition was opened; the strays, dropped ones included, are untouched.
    EXPECT_EQ(control.opens, 1);
    EXPECT_EQ(control.closes, 1);
    for (const char* stray : {"7/tmp", "7/3x", "7/03", "x/1", "7abc/1", "007/1", "+7/1"}) {
        EXPECT_TRUE(fs::exists(root / stray / "data")) << stray;
    }
    EXPECT_EQ(storage.get_registry()->reference_count(table_id_t(7), partition_id_t(3)), 0u);
}

TEST_F(startup_walk, logs_each_partition_registered_or_asked_for) {
    const fs::path log_path = dir / "log";
    logging::setup(logging::level::INFO, log_path.string());
    write_fake_partition(root / "7" / "3", "orders");
    {
        fake_storage storage(root);
        // Refused, as the pair is registered; the line is written all the same.
        EXPECT_EQ(storage.create_table_partition("again", table_id_t(7), partition_id_t(3), {}), nullptr);
    }
    logging::shutdown();
    std::stringstream content;
    content << std::ifstream(log_path).rdbuf();
    const std::string at = " with UUID `7` at directory `" + (root / "7" / "3").string() + "`\n";
    EXPECT_EQ(content.str(), "[INFO] Add partition `3` of table `orders`" + at +
                                 "[INFO] Add partition `3` of table `again`" + at);
}

TEST_F(startup_walk, dropped_and_half_removed_partitions_are_deleted_and_not_listed) {
    write_fake_partition(root / "1" / "1", "kept");
    write_fake_partition(root / "1" / "2", "dropped", true);
    // A removal cut short: the tree's files are gone, the marker is still there.
    fs::create_directories(root / "2" / "9");
    write_fake_partition(root / "2" / "9", "half", true);
    fs::remove(root / "2" / "9" / "data");

    fake_storage storage(root);
    EXPECT_EQ(listed(storage), std::vector<std::string>{"1/1 kept"});
    EXPECT_FALSE(fs::exists(root / "1" / "2"));
    EXPECT_FALSE(fs::exists(root / "2" / "9"));
    EXPECT_TRUE(fs::exists(root / "1" / "1" / "data"));
    EXPECT_EQ(storage.get_table_partition(table_id_t(1), partition_id_t(2)), nullptr);
}

TEST_F(startup_walk, a_partition_that_cannot_be_read_fails_it_and_deletes_nothing) {
    const struct {
        const char* what;
        const char* missing;
    } cases[] = {{"no tree", "schema"}, {"no name file", "name"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        write_fake_partition(root / "1" / "1", "kept");
        write_fake_partition(root / "1" / "2", "dropped", true);
        write_fake_partition(root / "3" / "1", "broken");
        fs::remove(root / "3" / "1" / c.missing);

        EXPECT_THROW(fake_storage storage(root), errors::error);
        // The dropped partition is removed only once the whole walk succeeded.
        for (const char* p : {"1/1", "1/2", "3/1"}) {
            EXPECT_TRUE(fs::exists(root / p / "data")) << p;
        }
    }
}

// A creation cut short leaves a directory without "name": it is removed with
// a warning once the walk has read every other partition, and only then.
TEST_F(startup_walk, an_unfinished_creation_is_removed_with_a_warning) {
    const fs::path log_path = dir / "log";
    logging::setup(logging::level::WARNING, log_path.string());
    write_fake_partition(root / "1" / "1", "kept");
    fs::create_directories(root / "1" / "2");
    fs::create_directories(root / "2" / "4");
    std::ofstream(root / "2" / "4" / "schema") << "s";
    {
        fake_storage storage(root);
        EXPECT_EQ(listed(storage), std::vector<std::string>{"1/1 kept"});
    }
    logging::shutdown();
    EXPECT_FALSE(fs::exists(root / "1" / "2"));
    EXPECT_FALSE(fs::exists(root / "2" / "4"));
    EXPECT_TRUE(fs::exists(root / "1" / "1" / "data"));
    EXPECT_EQ(control.opens, 1);
    std::stringstream content;
    content << std::ifstream(log_path).rdbuf();
    const auto line = [&](const char* p) {
        return "[WARNING] Remove partition directory '" + (root / p).string() + "' whose creation never completed\n";
    };
    EXPECT_EQ(content.str(), line("1/2") + line("2/4"));

    // Another partition that cannot be read fails the walk before anything goes.
    fs::create_directories(root / "1" / "2");
    write_fake_partition(root / "3" / "1", "broken");
    fs::remove(root / "3" / "1" / "name");
    EXPECT_THROW(fake_storage storage(root), errors::error);
    EXPECT_TRUE(fs::exists(root / "1" / "2"));
    EXPECT_TRUE(fs::exists(root / "3" / "1" / "data"));
}

TEST_F(startup_walk, reopening_finds_what_was_created_unloaded) {
    velmora::schema::descriptor schema;
    {
        fake_storage storage(root);
        for (int t : {2, 1}) {
            for (int p : {5, -1}) {
                auto* partition = storage.create_table_partition("table " + std::to_string(t), table_id_t(t),
                                                                 partition_id_t(p), schema);
                ASSERT_NE(partition, nullptr);
                partition->release();
            }
        }
    }
    const int opens_before = control.opens;
    fake_storage storage(root);
    EXPECT_EQ(listed(storage),
              (std::vector<std::string>{"1/-1 table 1", "1/5 table 1", "2/-1 table 2", "2/5 table 2"}));
    EXPECT_EQ(control.opens - opens_before, 4);
    EXPECT_EQ(control.live[(root / "1" / "5").string()], 0);
}

}  // namespace
