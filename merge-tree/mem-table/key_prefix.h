// An order-preserving 64-bit summary of a key's first element, kept beside
// each entry and separator so that most comparisons in the B+ tree decide
// without reading the key bytes from the buffer. For keys a and b of one
// schema, a < b implies prefix(a) <= prefix(b): different prefixes decide the
// order, equal ones say nothing. Types without a cheap summary give 0.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/material_tuple_schema.h"
#include "common/types.h"

namespace velmora::merge_tree::mem_table {

// The prefix of a key whose first element's bytes start at `first`; 0 for a
// schema without key elements.
std::uint64_t key_prefix(const material_tuple_schema& schema, const std::byte* first) noexcept;

}  // namespace velmora::merge_tree::mem_table
