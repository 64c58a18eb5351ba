/*
 * Allocates and copies a tuple's pointer array; a copy points to the same element bytes as its
 * source.
 */
#include "common/material_tuple.h"

#include <algorithm>

namespace velmora {

material_tuple::material_tuple(column_t count) : elements(std::make_unique<element[]>(count)), count(count) {}

material_tuple::material_tuple(const material_tuple& other)
    : elements(other.elements ? std::make_unique<element[]>(other.count) : nullptr), count(other.count) {
    std::copy_n(other.elements.get(), other.elements ? count : 0, elements.get());
}

material_tuple& material_tuple::operator=(const material_tuple& other) {
    if (this != &other) {
        // Copying first means a failed allocation leaves this tuple unchanged.
        material_tuple copy(other);
        *this = std::move(copy);
    }
    return *this;
}

}  // namespace velmora
