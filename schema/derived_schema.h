// Schemas derived from a table schema for a query's output: the projection of
// the selected columns (no key) and the grouping key (every selected column a
// key column, in column order). Both have version 0; pure functions.
#pragma once

#include "schema/descriptor.h"
#include "utils/bitset.h"

namespace velmora::schema {

// Copies of the columns whose bits are set, in column order; bits at or past
// the column count are ignored.
descriptor make_output_schema(const descriptor& schema, const utils::bitset& columns);

// The same selection, each column the key column of its position.
descriptor make_group_set_schema(const descriptor& schema, const utils::bitset& columns);

}  // namespace velmora::schema
