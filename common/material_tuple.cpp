#include "common/material_tuple.h"

#include <algorithm>

namespace velmora {

material_tuple::material_tuple(column_t count) : elements(new element[count]()), count(count), owned(true) {}

material_tuple::material_tuple(element* array, column_t count) noexcept : elements(array), count(count) {
    std::fill_n(array, count, element());
}

material_tuple::material_tuple(const material_tuple& other)
    : elements(other.elements != nullptr ? new element[other.count]() : nullptr),
      count(other.count),
      owned(other.elements != nullptr) {
    std::copy_n(other.elements, other.elements != nullptr ? count : 0, elements);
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
