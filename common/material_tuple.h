// velmora::material_tuple: one row in the engine's own form, an array of
// pointers to its elements' bytes laid out by a material_tuple_schema (key
// elements first and aligned; a variable-length element is a 32-bit
// little-endian length followed by its bytes; a NULL element has no bytes and a
// null pointer, and key elements are never NULL). The tuple owns its pointer
// array only; the bytes belong to whoever provided the memory and must outlive
// it. The pointer array is the tuple's own, or one the caller lends it (see the
// constructor) and keeps alive as long as the tuple. Copies are independent and
// always own their array; one tuple is not to be changed by two threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/material_tuple_schema.h"
#include "common/types.h"

namespace velmora {

namespace detail {

// The length prefix of a variable-length element, little-endian on every host.
inline std::uint32_t load_varlen_length(const std::byte* p) noexcept {
    return std::uint32_t{static_cast<std::uint8_t>(p[0])} | std::uint32_t{static_cast<std::uint8_t>(p[1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(p[2])} << 16 | std::uint32_t{static_cast<std::uint8_t>(p[3])} << 24;
}

inline void store_varlen_length(std::byte* p, std::uint32_t n) noexcept {
    p[0] = static_cast<std::byte>(n);
    p[1] = static_cast<std::byte>(n >> 8);
    p[2] = static_cast<std::byte>(n >> 16);
    p[3] = static_cast<std::byte>(n >> 24);
}

// Bytes of the length prefix.
inline constexpr tuple_size_t VARLEN_LENGTH_SIZE = 4;

}  // namespace detail

class material_tuple {
public:
    class element {
    public:
        element() noexcept = default;
        explicit element(const std::byte* data) noexcept : data(data) {}

        bool is_null() const noexcept { return data == nullptr; }
        const std::byte* get_data() const noexcept { return data; }
        // The length and bytes of a non-NULL variable-length element.
        tuple_size_t varlen_size() const noexcept { return detail::load_varlen_length(data); }
        const std::byte* varlen_data() const noexcept { return data + detail::VARLEN_LENGTH_SIZE; }

        // The element's engine value: `size` bytes, or the length-prefixed ones;
        // an empty view for NULL.
        bytes_view get_bytes(const material_tuple_schema::element_info& info) const noexcept {
            if (is_null()) {
                return {};
            }
            return info.size != 0 ? bytes_view(data, info.size) : bytes_view(varlen_data(), varlen_size());
        }
        // The same, disengaged for NULL.
        value_view get_value(const material_tuple_schema::element_info& info) const noexcept {
            return is_null() ? value_view() : value_view(get_bytes(info));
        }

    private:
        const std::byte* data = nullptr;  // first byte of the element, null for NULL
    };

    // The key of a tuple: a pointer to its first key element, from which the
    // schema alone finds the others.
    struct key {
        const std::byte* data = nullptr;
    };

    material_tuple() noexcept = default;
    // `count` NULL elements.
    explicit material_tuple(column_t count);

    // `count` NULL elements in `array`, which the caller lends: it holds
    // `count` elements and outlives the tuple and every tuple it moves into.
    material_tuple(element* array, column_t count) noexcept;

    material_tuple(const material_tuple& other);
    material_tuple& operator=(const material_tuple& other);
    material_tuple(material_tuple&& other) noexcept
        : elements(std::exchange(other.elements, nullptr)),
          count(std::exchange(other.count, 0)),
          owned(std::exchange(other.owned, false)) {}
    material_tuple& operator=(material_tuple&& other) noexcept {
        if (this != &other) {
            reset();
            elements = std::exchange(other.elements, nullptr);
            count = std::exchange(other.count, 0);
            owned = std::exchange(other.owned, false);
        }
        return *this;
    }
    ~material_tuple() { reset(); }

    bool valid() const noexcept { return elements != nullptr; }
    column_t num_elements() const noexcept { return count; }

    const element& get_element(column_t i) const noexcept { return elements[i]; }
    void set_element(column_t i, const std::byte* data) noexcept { elements[i] = element(data); }
    bytes_view get_element_bytes(const material_tuple_schema& schema, column_t i) const noexcept {
        return elements[i].get_bytes(schema.get_element_info(i));
    }
    value_view get_element_value(const material_tuple_schema& schema, column_t i) const noexcept {
        return elements[i].get_value(schema.get_element_info(i));
    }
    key get_key() const noexcept { return key{count != 0 ? elements[0].get_data() : nullptr}; }
    // The element array itself; it stays where it is when the tuple is moved.
    const element* element_array() const noexcept { return elements; }

private:
    void reset() noexcept {
        if (owned) {
            delete[] elements;
        }
    }

    element* elements = nullptr;  // one per schema element
    column_t count = 0;           // length of `elements`
    bool owned = false;           // whether `elements` is the tuple's own, to delete
};

}  // namespace velmora
