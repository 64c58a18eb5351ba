// The rule for column names: each column's files are named after the column
// inside a segment directory, so a name must be a plain file name. A new
// tree's schema, every schema file read and every segment writer pass it.
#pragma once

#include "schema/descriptor.h"

namespace velmora::schema {

// Longest name accepted; leaves room for a file name extension.
inline constexpr size_t MAX_COLUMN_NAME_BYTES = 250;

// Throws errors::error naming the first column whose name is empty, "." or
// "..", holds a '/' or a NUL byte, is longer than MAX_COLUMN_NAME_BYTES, or
// is the name of an earlier column.
void check_column_names_for_files(const descriptor& schema);

}  // namespace velmora::schema
