// One merge of a merge tree: moves a range of about one segment's rows from a
// level into the level below, rewriting the target segments whose key ranges
// it overlaps (dropping the versions no read at or after the low watermark can
// see), or moving a segment down unchanged when it overlaps none. It works on
// the levels of a state nobody else sees yet and leaves them unchanged when it
// fails. Lives for one merge (built, run, committed, destroyed) on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/segment.h"
#include "merge-tree/seqno.h"
#include "merge-tree/tree_state.h"

namespace velmora::merge_tree {

class merge_helper {
public:
    // The one segment of `extra_level` (a flushed mem-table's) into level 0 of
    // `levels`, which must have at least one level.
    merge_helper(levels_type& levels, tree_level& extra_level);
    // The data of level `level` around segment `desired` into level `level` + 1.
    merge_helper(levels_type& levels, level_t level, size_t desired);
    // The iterators stay valid: they point into the levels, not into the helper.
    merge_helper(merge_helper&&) noexcept = default;
    merge_helper& operator=(merge_helper&&) = delete;
    merge_helper(const merge_helper&) = delete;
    merge_helper& operator=(const merge_helper&) = delete;
    ~merge_helper() = default;

    // Rewrites the source and target levels in place. New directories come
    // from `namer`; `row_schema` is the material schema of the segments' schema.
    void merge(seqno_helper& namer, tx_timestamp rts, const material_tuple_schema& row_schema);
    // Deletes the retired segments' directories with their last holders.
    void mark_segments_for_remove();

    // The range chosen: rows from `get_source_position` of the source level's
    // segment `get_source_segment`, continuing into the next segment when they
    // run past its end.
    size_t get_source_segment() const { return source_segment; }
    size_t get_source_position() const { return source_position; }
    size_t get_source_num_tuples() const { return source_num_tuples; }
    bool drops_tombstones() const { return drop_tombstones; }
    // The intersecting target segments as indexes, valid until merge() runs.
    size_t intersection_begin() const;
    size_t intersection_end_index() const;
    const std::vector<std::shared_ptr<segment>>& get_disposed() const { return disposed; }

private:
    // Writes the range's two segments' rows outside the range as one remainder
    // segment; with an empty intersection also the range itself as a target
    // segment, and then finishes the merge (returns true).
    bool split_source(seqno_helper& namer, const material_tuple_schema& row_schema,
                      std::shared_ptr<segment>& remainder);
    // Widens or moves the range so that it never ends inside a key's versions.
    void perform_adjustment();
    void perform_intersection();
    // The range and the intersecting target segments merged into new segments.
    tree_level perform_merge(seqno_helper& namer, tx_timestamp rts, const material_tuple_schema& row_schema);

    bool range_continues() const;

    tree_level& source_level;                    // the level whose data moves down
    tree_level& target_level;                    // the level below it
    size_t source_segment;                       // where the range starts in the source level
    size_t source_position = 0;                  // its first row in that segment
    size_t source_num_tuples = 0;                // its rows, possibly into the next segment
    bool drop_tombstones;                        // the target is the tree's last level
    level_iterator intersection;                 // first overlapping target segment
    level_iterator intersection_end;             // past the last one; the insertion point when equal
    std::vector<std::shared_ptr<segment>> disposed;  // segments this merge retires
};

}  // namespace velmora::merge_tree
