#include "storage/tuple_schema.h"

#include <string>

#include "common/type_info.h"
#include "utils/exceptions.h"

namespace velmora::storage {

tuple_schema::tuple_schema(const schema::descriptor& schema) : tuple_schema(schema, schema.num_columns()) {}

// Elements follow the key, not the table: key positions 2 and 0 make column 2 element 0.
tuple_schema::tuple_schema(key_only_t, const schema::descriptor& schema) {
    elements.reserve(schema.num_pkey_columns());
    for (uint32_t column : schema.get_pkey_positions()) {
        add(schema.get_column_info(column));
    }
}

tuple_schema::tuple_schema(const schema::descriptor& schema, column_t n) {
    if (n > schema.num_columns()) {
        throw errors::error("Tuple schema of " + std::to_string(n) + " columns over a schema of " +
                            std::to_string(schema.num_columns()) + " columns");
    }
    elements.reserve(n);
    for (column_t i = 0; i < n; ++i) {
        add(schema.get_column_info(i));
    }
}

void tuple_schema::add(const schema::column_descriptor& column) {
    elements.push_back(element_info{column.type, column.size,
                                    corvane_type_info::get(column.type).empty_value_is_allowed, column.name});
}

}  // namespace velmora::storage
