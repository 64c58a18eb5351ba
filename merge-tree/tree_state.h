// The levels of a merge tree and the tag of the last row that reached disk.
// Level 0 holds the newest data; within a level the segments are in key order
// and their ranges do not overlap, except that one key's versions may continue
// from the end of a segment into the start of the next. A published state is
// never changed (copy, change the copy, publish), so any thread may read one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/material_tuple.h"
#include "common/types.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/persisted_row_tag.h"
#include "merge-tree/segment.h"

namespace velmora {

// A level index; level 0 holds the newest data.
using level_t = uint32_t;

}  // namespace velmora

namespace velmora::merge_tree {

// The segments of one level in ascending key order.
using tree_level = std::vector<std::shared_ptr<segment>>;
using level_iterator = tree_level::iterator;
// Index = level.
using levels_type = std::vector<tree_level>;

class tree_state {
public:
    tree_state() = default;
    tree_state(const tree_state&) = default;
    tree_state(tree_state&&) noexcept = default;
    tree_state(levels_type&& levels, persisted_row_tag&& last_persisted)
        : levels(std::move(levels)), last_persisted(std::move(last_persisted)) {}

    // The version of the key visible at `ts` through the levels, newest first:
    // hands its picked columns to the consumer and returns true; false when the
    // key is absent or removed at `ts`.
    bool if_exists(tx_timestamp ts, const material_tuple& key, const column_picker& picker,
                   const std::function<void(const tuple_view&)>& consumer) const;

    levels_type levels;                 // level 0 first
    persisted_row_tag last_persisted;   // the last row of the newest flushed mem-table
};

using tree_state_ptr = std::shared_ptr<tree_state>;

}  // namespace velmora::merge_tree
