#include "merge-tree/garbage_collection.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velmora::tx_timestamp;
using velmora::merge_tree::garbage_collector;
using velmora::merge_tree::row_version;
using velmora::merge_tree::surviving_versions;

row_version live(tx_timestamp ts) { return {ts, false}; }
row_version removed(tx_timestamp ts) { return {ts, true}; }

std::string describe(const std::vector<row_version>& versions) {
    std::ostringstream text;
    text << "[";
    for (size_t i = 0; i < versions.size(); i++) {
        text << (i == 0 ? "" : " ") << versions[i].ts << (versions[i].tombstone ? "R" : "");
    }
    text << "]";
    return text.str();
}

TEST(garbage_collection, versions_by_low_watermark_and_last_level) {
    constexpr tx_timestamp MIN = std::numeric_limits<tx_timestamp>::min();
    constexpr tx_timestamp MAX = std::numeric_limits<tx_timestamp>::max();
    const struct {
        std::vector<row_version> versions;  // one key's, newest first
        tx_timestamp low_watermark;
        std::vector<row_version> in_last_level;
        std::vector<row_version> in_upper_level;
    } cases[] = {
        // The newest version below the watermark answers the reads at it.
        {{live(150), live(90), live(80)}, 100, {live(150), live(90)}, {live(150), live(90)}},
        {{live(90), live(80), live(70)}, 100, {live(90)}, {live(90)}},
        // A removal below the watermark hides everything older; in the last
        // level nothing is left beneath it, so it goes too.
        {{removed(50), live(40), live(30)}, 100, {}, {removed(50)}},
        {{removed(50)}, 100, {}, {removed(50)}},
        {{removed(150), live(90), live(80)}, 100, {removed(150), live(90)}, {removed(150), live(90)}},
        {{removed(150), live(120), removed(90), live(80)}, 100, {removed(150), live(120)},
         {removed(150), live(120), removed(90)}},
        // A version at the watermark stays and hides the older ones.
        {{live(100), live(90), live(80)}, 100, {live(100)}, {live(100)}},
        {{removed(100), live(90)}, 100, {removed(100)}, {removed(100)}},
        // The version right above the watermark cannot answer reads at it.
        {{live(101), live(99), live(98)}, 100, {live(101), live(99)}, {live(101), live(99)}},
        // Equal timestamps: the first in merge order (the newer source) answers.
        {{live(90), live(90)}, 100, {live(90)}, {live(90)}},
        {{live(100), live(100), live(100)}, 100, {live(100), live(100), live(100)},
         {live(100), live(100), live(100)}},
        // Nothing below the watermark: every version stays.
        {{removed(30), live(20), live(10)}, 10, {removed(30), live(20), live(10)},
         {removed(30), live(20), live(10)}},
        {{live(-5), removed(-6)}, MIN, {live(-5), removed(-6)}, {live(-5), removed(-6)}},
        // Everything below the watermark but the newest.
        {{live(MAX), live(7), live(MIN)}, MAX, {live(MAX)}, {live(MAX)}},
        {{live(7), live(MIN)}, MAX, {live(7)}, {live(7)}},
        {{removed(7), live(MIN)}, MAX, {}, {removed(7)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(surviving_versions(c.versions, c.low_watermark, true), c.in_last_level)
            << describe(c.versions) << " below " << c.low_watermark << " into the last level";
        EXPECT_EQ(surviving_versions(c.versions, c.low_watermark, false), c.in_upper_level)
            << describe(c.versions) << " below " << c.low_watermark << " into an upper level";
    }
}

TEST(garbage_collection, each_key_starts_afresh_and_the_first_row_has_no_predecessor) {
    garbage_collector collector(100, true);
    // A first row claimed to share a key has no newer version to hide it.
    EXPECT_TRUE(collector.keep(live(50), true));
    EXPECT_FALSE(collector.keep(live(40), true));
    // The next key's newest version stays whatever came before it.
    EXPECT_TRUE(collector.keep(live(30), false));
    EXPECT_FALSE(collector.keep(live(20), true));
    EXPECT_FALSE(collector.keep(removed(90), false));
    EXPECT_FALSE(collector.keep(live(10), true));
    EXPECT_TRUE(collector.keep(live(200), false));
    EXPECT_TRUE(collector.keep(live(5), true));
}

// What a read at `ts` sees of a key: the first version in order at or before
// it, none when that is a removal or there is none.
std::optional<tx_timestamp> visible(const std::vector<row_version>& newest_first, tx_timestamp ts) {
    for (const auto& v : newest_first) {
        if (v.ts <= ts) {
            return v.tombstone ? std::nullopt : std::optional(v.ts);
        }
    }
    return std::nullopt;
}

// On random histories, every read at or after the watermark sees the same
// version before and after collection; in an upper level also with an older
// version of the key left beneath it in a deeper level.
TEST(garbage_collection, reads_at_or_after_the_low_watermark_see_the_same_version) {
    std::mt19937 random(20261226);
    for (int round = 0; round < 2000; round++) {
        std::vector<row_version> versions;
        tx_timestamp ts = 40;
        const int count = static_cast<int>(random() % 7);
        for (int i = 0; i < count; i++) {
            ts -= static_cast<tx_timestamp>(random() % 4);  // equal timestamps too
            versions.push_back({ts, random() % 3 == 0});
        }
        const auto low_watermark = static_cast<tx_timestamp>(random() % 50);
        for (const bool last_level : {true, false}) {
            std::vector<row_version> kept = surviving_versions(versions, low_watermark, last_level);
            std::vector<row_version> all = versions;
            if (!last_level) {
                all.push_back(live(ts - 1));
                kept.push_back(live(ts - 1));
            }
            for (tx_timestamp read = low_watermark; read <= 41; read++) {
                EXPECT_EQ(visible(kept, read), visible(all, read))
                    << describe(versions) << " below " << low_watermark << (last_level ? " last" : " upper")
                    << " read at " << read << " kept " << describe(kept);
            }
        }
    }
}

}  // namespace
