// Test helper: lays out engine values as a material tuple through the cursor
// and builder, in the schema's element order, over caller memory.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/material_tuple.h"
#include "common/material_tuple_builder.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"

namespace velmora::test {

// values[i] is element i's engine value; the memory must be large enough.
inline material_tuple lay_out(const material_tuple_schema& schema, const tuple_view& values, std::byte* memory) {
    material_tuple_builder builder(memory);
    builder.allocate(schema);
    material_tuple_cursor& cursor = builder.get_cursor();
    for (column_t i = 0; i < schema.num_elements(); ++i) {
        const auto& info = schema.get_element_info(i);
        if (!values[i]) {
            continue;
        }
        std::byte* p = cursor.start_element(info);
        builder.assign(i, p);
        if (info.size != 0) {
            std::memcpy(p, values[i]->data(), info.size);
            cursor.finish_element(info);
        } else {
            const auto n = static_cast<tuple_size_t>(values[i]->size());
            cursor.store_varlen_size(n);
            if (n != 0) {
                std::memcpy(cursor.varlen_data(), values[i]->data(), n);
            }
            cursor.finish_element(n);
        }
    }
    return builder.steal_tuple();
}

}  // namespace velmora::test
