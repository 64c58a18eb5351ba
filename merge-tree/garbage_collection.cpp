#include "merge-tree/garbage_collection.h"

#include "assertions/assertion_logger.h"

namespace velmora::merge_tree {

bool garbage_collector::keep(const row_version& version, bool same_key) {
    same_key = same_key && seen_any;
    // The collector's rule holds only when a key's versions come newest first.
    VELMORA_DEV_ASSERT(!same_key || version.ts <= last_ts, "ts " << version.ts << " after " << last_ts);
    const tx_timestamp newer_ts = last_ts;
    seen_any = true;
    last_ts = version.ts;
    if (version.ts >= low_watermark) {
        return true;
    }
    if (version.tombstone) {
        return !last_level;
    }
    return !(same_key && newer_ts <= low_watermark);
}

std::vector<row_version> surviving_versions(std::span<const row_version> newest_first, tx_timestamp low_watermark,
                                            bool last_level) {
    garbage_collector collector(low_watermark, last_level);
    std::vector<row_version> kept;
    bool first = true;
    for (const row_version& version : newest_first) {
        if (collector.keep(version, !first)) {
            kept.push_back(version);
        }
        first = false;
    }
    return kept;
}

}  // namespace velmora::merge_tree
