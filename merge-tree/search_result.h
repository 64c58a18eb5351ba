// The answer of a point lookup in one source (a mem-table or a segment): no
// visible version, the key only in versions newer than the read timestamp,
// a removal, or the visible version itself. Plain values.
#pragma once

#include <variant>

namespace velmora::merge_tree {

// The key is there, but every version of it is newer than the read timestamp.
struct upcoming_t {};
// The visible version removes the key.
struct tombstone_t {};

template <typename T>
using search_result = std::variant<std::monostate, upcoming_t, tombstone_t, T>;

}  // namespace velmora::merge_tree
