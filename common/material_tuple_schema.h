// velmora::material_tuple_schema: the element layout of a material tuple, the
// engine's in-memory row form. Elements are in mem-table order; the first
// `num_fast` are the key elements, each aligned (fixed-size types to their type
// table alignment, variable-length ones to the 4 bytes of their length) so that
// keys compare in place; the others are packed without alignment. Filled once
// by its maker, then read-only: concurrent readers are safe.
#pragma once

#include <vector>

#include "common/types.h"

namespace velmora {

class material_tuple_schema {
public:
    struct element_info {
        corvane_type type;            // value type
        tuple_size_t size;            // engine encoding size, 0 for variable length
        tuple_size_t mask;            // alignment minus one: 0, 1, 3 or 7
        column_t binary_tuple_index;  // index of the element's value in its binary tuple
    };

    material_tuple_schema() = default;
    // Room for `capacity` elements, of which the first `num_fast` are key elements.
    material_tuple_schema(column_t capacity, column_t num_fast);

    // Adds the next element; errors::fatal_error for a type outside the type table.
    const element_info& append(corvane_type type, column_t binary_tuple_index);

    column_t num_elements() const noexcept { return static_cast<column_t>(elements.size()); }
    column_t num_fast_elements() const noexcept { return num_fast; }
    const element_info& get_element_info(column_t i) const noexcept { return elements[i]; }
    corvane_type get_element_type(column_t i) const noexcept { return elements[i].type; }

private:
    std::vector<element_info> elements;  // in mem-table order
    column_t num_fast = 0;               // leading key elements
};

}  // namespace velmora
