#include "merge-tree/seqno.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using velmora::seqno_t;
using velmora::merge_tree::parse_seqno;
using velmora::merge_tree::seqno_helper;

TEST(seqno, parse_table) {
    const struct {
        const char* text;
        std::optional<seqno_t> expected;
    } cases[] = {
        {"42", 42},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", ~seqno_t{0}},
        {"018446744073709551615", ~seqno_t{0}},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551620", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"4a", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"_layout_1", std::nullopt},
    };
    // The overflow rows fail at different steps: the one ending in 616 only when its last digit is
    // added, the one ending in 620 already when its prefix is multiplied by ten.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_seqno(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(seqno, paths) {
    // The expectations depend on call order. Starting at 1 leaves the stable number at 0,
    // make_path does not advance it, and each make_new_path adds one.
    seqno_helper helper("t", 1);
    EXPECT_EQ(helper.get_base_directory(), std::filesystem::path("t"));
    EXPECT_EQ(helper.make_path(12), std::filesystem::path("t") / "12");
    EXPECT_EQ(helper.get_stable_seqno(), 0u);
    EXPECT_EQ(helper.make_new_path(), std::filesystem::path("t") / "1");
    EXPECT_EQ(helper.make_new_path(), std::filesystem::path("t") / "2");
    EXPECT_EQ(helper.get_stable_seqno(), 2u);
    helper.set_stable_seqno(41);
    EXPECT_EQ(helper.make_new_path(), std::filesystem::path("t") / "42");
}

// The counter never wraps to names already used: the largest number is
// never handed out, as it is no valid layout name either.
TEST(seqno, the_counter_stops_before_the_largest_number) {
    constexpr seqno_t MAX = std::numeric_limits<seqno_t>::max();
    seqno_helper helper("t", MAX - 1);
    EXPECT_EQ(helper.make_new_path(), std::filesystem::path("t") / std::to_string(MAX - 1));
    EXPECT_THROW(helper.make_new_path(), errors::error);
    EXPECT_THROW(helper.make_new_path(), errors::error);
    EXPECT_EQ(helper.get_stable_seqno(), MAX - 1);
}

TEST(seqno, parse_path) {
    EXPECT_TRUE(seqno_helper::is_valid_path("tree/17"));
    EXPECT_FALSE(seqno_helper::is_valid_path("tree/_layout_17"));
    EXPECT_EQ(seqno_helper::parse_path("tree/0017"), 17u);
    try {
        seqno_helper::parse_path("tree/schema");
        FAIL() << "no exception";
    } catch (const errors::error& e) {
        // The message quotes only the last path component, not the whole path.
        EXPECT_STREQ(e.what(), "Could not parse segment name \"schema\"");
    }
}

}  // namespace
