// velmora::material_tuple_cursor: the write (or read) position while a material
// tuple is laid out element by element. Alignment is reckoned on the address, so
// the same tuple may take a different number of padding bytes at another start.
// The caller guarantees the memory ahead of the cursor; one thread per cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"

namespace velmora {

class material_tuple_cursor {
public:
    explicit material_tuple_cursor(std::byte* buffer) noexcept : buffer(buffer) {}

    // Raises the position to the element's alignment and returns it.
    std::byte* start_element(const material_tuple_schema::element_info& info) noexcept {
        buffer = align(buffer, info.mask);
        return buffer;
    }
    // Past a fixed-size element.
    void finish_element(const material_tuple_schema::element_info& info) noexcept { buffer += info.size; }
    // Past a variable-length element of `n` bytes and its length.
    void finish_element(tuple_size_t n) noexcept { buffer += detail::VARLEN_LENGTH_SIZE + n; }

    void store_varlen_size(tuple_size_t n) noexcept { detail::store_varlen_length(buffer, n); }
    tuple_size_t load_varlen_size() const noexcept { return detail::load_varlen_length(buffer); }
    std::byte* varlen_data() const noexcept { return buffer + detail::VARLEN_LENGTH_SIZE; }

    std::byte* get_position() const noexcept { return buffer; }

    // The first address at or after `p` whose bits under `mask` are zero.
    template <typename P>
    static P* align(P* p, tuple_size_t mask) noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        return p + (((address + mask) & ~std::uintptr_t{mask}) - address);
    }

private:
    std::byte* buffer;  // the next write position
};

}  // namespace velmora
