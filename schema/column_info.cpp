/*
 * Fills in a column's attributes, either from the type table with defaults or as the caller gives
 * them.
 */
#include "schema/column_info.h"

#include "common/type_info.h"

namespace velmora::schema {

// A type table size of 0 makes has_fixed_size() false.
column_info::column_info(corvane::corvane_type type, bool nullable)
    : column_info(type, corvane_type_info::get_size(type), nullable, false, 0, 0, 0, compression_method::dynamic) {}

// Stores the values unchecked; the caller must pass a size that suits the type.
column_info::column_info(corvane::corvane_type type, tuple_size_t size, bool nullable, bool internal,
                         precision_t precision, scale_t scale, length_t length, compression_method compression)
    : type(type),
      size(size),
      nullable(nullable),
      internal(internal),
      precision(precision),
      scale(scale),
      length(length),
      compression(compression) {}

}  // namespace velmora::schema
