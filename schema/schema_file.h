// The schema bytes, which are both the schema file of a merge tree or segment
// and the schema exchanged with Java: version, column count, then one record
// per column (type, key index, name, nullable, scale, precision, length), all
// integers little-endian. The reader checks every count and length against
// the bytes there; descriptor's serialize/deserialize and file members use it.
#pragma once

#include <filesystem>

#include "schema/descriptor.h"

namespace velmora::schema {

// Fixed part of one column record: everything but the name's bytes.
inline constexpr size_t COLUMN_RECORD_FIXED_SIZE = 4 + 4 + 4 + 1 + 2 + 2 + 4;

// Reads a schema file written by descriptor::store_to_file.
descriptor load_schema_from_file(const std::filesystem::path& path);

}  // namespace velmora::schema
