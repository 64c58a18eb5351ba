#include "storage/storage_layout.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

using velmora::partition_id_t;
using velmora::table_id_t;
using velmora::storage::list_partition_directories;
using velmora::storage::parse_directory_id;

TEST(storage_layout, only_canonical_decimal_names_are_ids) {
    const struct {
        const char* name;
        std::optional<int32_t> id;
    } cases[] = {
        {"0", 0},       {"7", 7},          {"-3", -3},        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},  {"", std::nullopt}, {"007", std::nullopt},
        {"+7", std::nullopt},              {"7abc", std::nullopt}, {" 7", std::nullopt},
        {"7 ", std::nullopt},              {"-0", std::nullopt},   {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},     {"tmp", std::nullopt},  {"-", std::nullopt},
        {"0x1", std::nullopt},             {"1e3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_directory_id(c.name), c.id) << '"' << c.name << '"';
    }
}

TEST(storage_layout, partition_directory_is_root_table_partition) {
    EXPECT_EQ(velmora::storage::partition_directory("/r", table_id_t(7), partition_id_t(-3)),
              std::filesystem::path("/r/7/-3"));
}

TEST(storage_layout, missing_root_lists_nothing_and_is_not_created) {
    velmora::test::temp_dir dir;
    EXPECT_TRUE(list_partition_directories(dir / "absent").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(storage_layout, walk_takes_canonical_directories_in_id_order) {
    velmora::test::temp_dir dir;
    for (const char* sub : {"7/3", "7/-1", "7/tmp", "7/3x", "7/03", "12/0", "x/1", "7abc/1", "007/2", "-2/5"}) {
        std::filesystem::create_directories(dir / sub);
    }
    std::ofstream(dir / "notes") << "n";
    std::ofstream(dir / "7" / "4") << "a file named as a partition";
    std::filesystem::create_directory_symlink(dir / "12" / "0", dir / "7" / "8");
    std::filesystem::create_directory_symlink(dir / "nowhere", dir / "7" / "9");

    std::vector<std::string> found;
    for (const auto& p : list_partition_directories(dir.path())) {
        EXPECT_EQ(p.path, velmora::storage::partition_directory(dir.path(), p.table_id, p.part_id));
        found.push_back(std::to_string(p.table_id.id()) + "/" + std::to_string(p.part_id.id()));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"-2/5", "7/-1", "7/3", "7/8", "12/0"}));
}

TEST(storage_layout, table_name_that_cannot_be_listed_fails_with_its_path) {
    velmora::test::temp_dir dir;
    std::filesystem::create_directories(dir / "1" / "1");
    std::ofstream(dir / "9") << "not a directory";
    try {
        list_partition_directories(dir.path());
        FAIL() << "no error";
    } catch (const errors::system_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "9").string()), std::string::npos) << e.what();
    }
}

TEST(storage_layout, root_that_is_a_file_fails) {
    velmora::test::temp_dir dir;
    std::ofstream(dir / "root") << "x";
    EXPECT_THROW(list_partition_directories(dir / "root"), errors::system_error);
}

TEST(storage_layout, unreadable_root_fails) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    velmora::test::temp_dir dir;
    std::filesystem::create_directories(dir / "root" / "1" / "1");
    std::filesystem::permissions(dir / "root", std::filesystem::perms::none);
    EXPECT_THROW(list_partition_directories(dir / "root"), errors::system_error);
    std::filesystem::permissions(dir / "root", std::filesystem::perms::owner_all);
}

}  // namespace
