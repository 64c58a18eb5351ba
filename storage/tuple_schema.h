// velmora::storage::tuple_schema: the binary tuple layout of a row or a key as
// exchanged with Java, element by element the type to convert. A row holds the
// columns in column order; a key the key columns in key order. Constant once
// made; concurrent readers are safe.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "schema/descriptor.h"

namespace velmora::storage {

// Selects the key form of a tuple schema.
struct key_only_t {
    explicit key_only_t() = default;
};
inline constexpr key_only_t key_only{};

class tuple_schema {
public:
    struct element_info {
        corvane_type type;    // value type
        tuple_size_t size;    // the column's size, 0 for variable length
        bool empty_enabled;   // an empty (non-NULL) value is legal for the type
        std::string name;     // the column's name, for messages
    };

    // Every column, in column order.
    explicit tuple_schema(const schema::descriptor& schema);
    // The key columns in key order.
    tuple_schema(key_only_t, const schema::descriptor& schema);
    // The first `n` columns; errors::error when the schema has fewer.
    tuple_schema(const schema::descriptor& schema, column_t n);

    column_t num_elements() const noexcept { return static_cast<column_t>(elements.size()); }
    const element_info& get_element_info(column_t i) const noexcept { return elements[i]; }

private:
    void add(const schema::column_descriptor& column);

    std::vector<element_info> elements;  // one per tuple element
};

}  // namespace velmora::storage
