// The attributes of one column: its value type, its size in the engine value
// encoding (0 for variable length) and how its files are compressed. A plain
// value type, cheap to copy; equality looks only at the type and nullability.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace velmora {

// How a column's blocks are compressed; the numbers are stable.
enum class compression_method : uint32_t { none = 0, dynamic = 1, lz4 = 2, oroch = 3 };

}  // namespace velmora

namespace velmora::schema {

using precision_t = uint16_t;
using scale_t = uint16_t;
using length_t = uint32_t;

struct column_info {
    // A column of `type` with the type table's size and the default attributes;
    // errors::fatal_error for a type without a row in the type table.
    column_info(corvane::corvane_type type, bool nullable);
    column_info(corvane::corvane_type type, tuple_size_t size, bool nullable, bool internal, precision_t precision,
                scale_t scale, length_t length, compression_method compression);

    bool has_fixed_size() const { return size != 0; }
    tuple_size_t fixed_size() const { return size; }
    corvane::corvane_type get_type() const { return type; }

    bool operator==(const column_info& other) const { return type == other.type && nullable == other.nullable; }

    corvane::corvane_type type;      // value type
    tuple_size_t size;               // bytes per value, 0 for variable length
    bool nullable;                   // may hold NULL
    bool internal;                   // one of the segment's own columns
    precision_t precision;           // declared precision, informational
    scale_t scale;                   // declared scale, informational
    length_t length;                 // declared length, informational
    compression_method compression;  // compression of the column's files
};

}  // namespace velmora::schema
