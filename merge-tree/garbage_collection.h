// Which versions a merge writes and which it drops: fed the merged rows in
// merge order (key ascending, within a key newest first), it keeps every
// version that a read at or after the low watermark can still see, looking
// at no other level. One object per merge, used by one thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/types.h"

namespace velmora::merge_tree {

// A row version as the collector sees it.
struct row_version {
    tx_timestamp ts = 0;
    bool tombstone = false;  // a removal

    friend bool operator==(const row_version&, const row_version&) = default;
};

class garbage_collector {
public:
    // `last_level`: the merge writes the tree's last level.
    garbage_collector(tx_timestamp low_watermark, bool last_level)
        : low_watermark(low_watermark), last_level(last_level) {}

    // The next row in merge order, `same_key` telling whether its key equals
    // the previous row's (kept or not); whether the row is written. A version
    // at or above the low watermark stays. Below it, a removal stays unless
    // the merge writes the last level, where nothing older lies beneath it;
    // a live version goes when the next newer version of its key in the merge
    // is at or below the watermark, as that one answers every such read.
    bool keep(const row_version& version, bool same_key);

private:
    tx_timestamp low_watermark;
    bool last_level;
    bool seen_any = false;    // a row was examined before
    tx_timestamp last_ts = 0; // the timestamp of the previous row, kept or not
};

// The versions of one key, newest first, that a merge keeps, in their order.
std::vector<row_version> surviving_versions(std::span<const row_version> newest_first, tx_timestamp low_watermark,
                                            bool last_level);

}  // namespace velmora::merge_tree
