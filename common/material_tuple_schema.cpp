/*
 * Fills the element layout one append at a time, taking each element's size and alignment from the
 * type table.
 */
#include "common/material_tuple_schema.h"

#include "common/type_info.h"

namespace velmora {

namespace {

// A variable-length key element starts with its 32-bit length.
constexpr tuple_size_t VARLEN_KEY_MASK = 3;

}  // namespace

material_tuple_schema::material_tuple_schema(column_t capacity, column_t num_fast) : num_fast(num_fast) {
    elements.reserve(capacity);
}

const material_tuple_schema::element_info& material_tuple_schema::append(corvane_type type,
                                                                         column_t binary_tuple_index) {
    const corvane_type_info& info = corvane_type_info::get(type);
    tuple_size_t mask = 0;
    // The size before insertion is the new element's index: with num_fast 2, the first two appends
    // get a key mask and the third keeps 0.
    if (elements.size() < num_fast) {
        mask = info.size != 0 ? info.fast_alignment - 1 : VARLEN_KEY_MASK;
    }
    return elements.emplace_back(element_info{type, info.size, mask, binary_tuple_index});
}

}  // namespace velmora
