#include "merge-tree/tree_state.h"

#include <algorithm>

#include "common/compare.h"

namespace velmora::merge_tree {

bool tree_state::if_exists(tx_timestamp ts, const material_tuple& key, const column_picker& picker,
                           const std::function<void(const tuple_view&)>& consumer) const {
    for (const tree_level& level : levels) {
        // The first segment whose last key is not less than the key.
        auto it = std::partition_point(level.begin(), level.end(), [&key](const std::shared_ptr<segment>& s) {
            return compare(s->get_material_schema(), s->get_index().get_max_key(), key) < 0;
        });
        search_result<flat_tuple> found = std::monostate{};
        // Newer versions only: the older ones may continue in the next segment.
        for (; it != level.end(); ++it) {
            found = (*it)->search(ts, key, picker);
            if (!std::holds_alternative<upcoming_t>(found)) {
                break;
            }
        }
        if (std::holds_alternative<tombstone_t>(found)) {
            return false;
        }
        if (auto* row = std::get_if<flat_tuple>(&found)) {
            consumer(row->as_view());
            return true;
        }
    }
    return false;
}

}  // namespace velmora::merge_tree
