// velmora::material_tuple_builder: assembles one material tuple over memory the
// caller provides: a cursor that lays out the bytes and the tuple whose element
// pointers are set as the elements are written. The caller keeps the memory
// alive as long as the tuple; one thread per builder. A builder given an
// element array lends it to the tuple it allocates, which then holds no array
// of its own: the array must have one element per schema element and outlive
// the tuple.
#pragma once

#include <cstddef>
#include <utility>

#include "common/material_tuple.h"
#include "common/material_tuple_cursor.h"
#include "common/material_tuple_schema.h"

namespace velmora {

class material_tuple_builder {
public:
    explicit material_tuple_builder(std::byte* memory) noexcept : cursor(memory) {}
    material_tuple_builder(std::byte* memory, material_tuple tuple) noexcept
        : cursor(memory), tuple(std::move(tuple)) {}
    material_tuple_builder(std::byte* memory, material_tuple::element* array) noexcept
        : cursor(memory), array(array) {}

    material_tuple_builder(const material_tuple_builder&) = delete;
    material_tuple_builder& operator=(const material_tuple_builder&) = delete;

    // A fresh tuple of NULL elements, one per schema element.
    void allocate(const material_tuple_schema& schema) {
        tuple = array != nullptr ? material_tuple(array, schema.num_elements()) : material_tuple(schema.num_elements());
    }
    void assign(column_t i, const std::byte* p) noexcept { tuple.set_element(i, p); }

    material_tuple_cursor& get_cursor() noexcept { return cursor; }
    bool valid() const noexcept { return tuple.valid(); }
    material_tuple steal_tuple() noexcept { return std::move(tuple); }

private:
    material_tuple_cursor cursor;  // where the next element goes
    material_tuple tuple;          // the tuple being built
    material_tuple::element* array = nullptr;  // lent to the tuple, or null for one of its own
};

}  // namespace velmora
