// The type table: per value type (NIL to NUMBER) its size in the engine value
// encoding (0 = variable length), the size of its in-memory structure, its
// alignment as a key element, and whether an empty value is legal. The rows are
// constants that never move; any thread may read them.
#pragma once

#include "common/types.h"

namespace velmora {

struct corvane_type_info {
    tuple_size_t size;
    tuple_size_t fast_size;
    tuple_size_t fast_alignment;
    bool empty_value_is_allowed;

    // The row of `type`; errors::fatal_error for UNDEFINED and any number past NUMBER.
    static const corvane_type_info& get(corvane_type type);
    static tuple_size_t get_size(corvane_type type) { return get(type).size; }
};

}  // namespace velmora
