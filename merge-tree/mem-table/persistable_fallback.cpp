// The persistable's side that runs on its fallback segment: the point lookup,
// and the cursor's switch into the segment and its steps there. Segments are
// not part of the engine yet, and no persistable gets a fallback before they
// are (only a segment written from a mem-table is ever passed to
// set_fallback), so reaching any of these is a broken invariant.
#include "merge-tree/mem-table/persistable.h"

#include "utils/exceptions.h"

namespace velmora::merge_tree::mem_table {

namespace {

[[noreturn]] void no_segments() {
    throw errors::fatal_error("logic error: a mem-table has a fallback segment, which this build cannot read");
}

}  // namespace

search_result<flat_tuple> persistable::search_fallback(tx_timestamp, const material_tuple&,
                                                       const column_picker&) const {
    no_segments();
}

bool persistable::iterator::get_next_tuple_fallback() { no_segments(); }

void persistable::iterator::read_tuple_fallback(tuple_view&) { no_segments(); }

void persistable::iterator::update_cache_fallback() { no_segments(); }

void persistable::iterator::switch_to_fallback() { no_segments(); }

}  // namespace velmora::merge_tree::mem_table
