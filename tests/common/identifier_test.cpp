/*
 * Pins down how the identifier types act as plain values: integer ids take the format
 * specifications and ordering of their number, and profile ids hash as their string so that they
 * can serve as map keys.
 */
#include "common/identifier.h"

#include <unordered_map>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using velmora::partition_id_t;
using velmora::profile_id_t;
using velmora::table_id_t;

TEST(identifier, int_ids_format_as_their_number) {
    EXPECT_EQ(fmt::format("{}", table_id_t(7)), "7");
    EXPECT_EQ(fmt::format("{:3}", table_id_t(7)), "  7");
    // Fill '*', left-aligned, width 4: "-12" takes three places and one star follows.
    EXPECT_EQ(fmt::format("{:*<4}", partition_id_t(-12)), "-12*");
    EXPECT_EQ(fmt::format("{:+}", partition_id_t(5)), "+5");
    EXPECT_EQ(fmt::format("{:x}", table_id_t(255)), "ff");
}

TEST(identifier, comparisons_follow_the_value) {
    const table_id_t a(1);
    const table_id_t b(2);
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b);
    EXPECT_TRUE(a == table_id_t(1) && a <= table_id_t(1) && a >= table_id_t(1));
    EXPECT_FALSE(a == b || a > b || b < a);
    EXPECT_EQ(table_id_t().id(), 0);
}

TEST(identifier, profile_ids_hash_as_their_string) {
    const profile_id_t p(std::string("default"));
    EXPECT_EQ(std::hash<profile_id_t>{}(p), std::hash<std::string>{}("default"));
    std::unordered_map<profile_id_t, int> regions;
    regions[p] = 1;
    regions[profile_id_t(std::string("other"))] = 2;
    // The lookup uses a key built afresh, so equality has to go by content, just as the hash does.
    EXPECT_EQ(regions.at(profile_id_t(std::string("default"))), 1);
}

}  // namespace
