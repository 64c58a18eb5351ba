// The schema bytes, which are both the schema file of a merge tree or segment
// and the schema exchanged with Java: version, column count, then one record
// per column (type, key index, name, nullable, scale, precision, length), all
// integers little-endian. Reader and writer are descriptor's serialize,
// deserialize, store_to_file and load_from_file, kept side by side in
// schema_file.cpp; the reader checks every count and length it reads, and
// refuses column names that cannot name a file (schema/column_names.h).
#pragma once

#include <filesystem>

#include "schema/descriptor.h"

namespace velmora::schema {

// Reads a schema file written by descriptor::store_to_file.
descriptor load_schema_from_file(const std::filesystem::path& path);

}  // namespace velmora::schema
