#include "merge-tree/parsed_tuple.h"

#include <exception>
#include <string>
#include <utility>

#include "corvane/tuple/binary_tuple_builder.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree {

namespace {

[[noreturn]] void rethrow_as_parse_error(const std::exception& e) {
    throw errors::error(std::string("failed to parse tuple: ") + e.what());
}

storage::tuple_parser make_parser(const storage::tuple_schema& schema, corvane::bytes_view data) {
    try {
        return storage::tuple_parser(schema, data);
    } catch (const std::exception& e) {
        rethrow_as_parse_error(e);
    }
}

// The element list of the tuple parsed last on this thread, kept for the next
// one: a writer parses row after row, and each takes this storage over instead
// of allocating its own.
thread_local storage::tuple_parser::binary_tuple_view spare_elements;

// Copies element bytes as they are, so that the key keeps the binary form the
// row had.
class raw_tuple_builder : public corvane::binary_tuple_builder {
public:
    using binary_tuple_builder::binary_tuple_builder;
    void claim_bytes(bytes_view bytes) { claim(static_cast<tuple_size_t>(bytes.size())); }
};

}  // namespace

parsed_tuple::parsed_tuple(const storage::tuple_schema& schema, const material_tuple_schema& material_schema,
                           corvane::bytes_view data, bool key_tuple)
    : schema(schema),
      parser(make_parser(schema, data)),
      tuple(std::move(spare_elements)),
      material_schema(material_schema),
      key_tuple(key_tuple) {
    try {
        parser.parse(tuple);
        material_size = parser.get_material_size(material_schema, tuple);
    } catch (const std::exception& e) {
        rethrow_as_parse_error(e);
    }
}

parsed_tuple::~parsed_tuple() {
    if (tuple.capacity() > spare_elements.capacity()) {
        spare_elements = std::move(tuple);
    }
}

material_tuple parsed_tuple::make_material_tuple(std::byte* storage) const {
    // A builder without a lent array gives the tuple one of its own.
    return make_material_tuple(storage, nullptr);
}

material_tuple parsed_tuple::make_material_tuple(std::byte* storage, material_tuple::element* array) const {
    material_tuple_builder builder(storage, array);
    parser.make_material_tuple(builder, material_schema, tuple);
    return builder.steal_tuple();
}

std::vector<std::byte> parsed_tuple::build_key_tuple() const {
    const column_t n = material_schema.num_fast_elements();
    raw_tuple_builder builder(static_cast<corvane::tuple_num_t>(n));
    builder.start();
    for (column_t i = 0; i < n; ++i) {
        builder.claim_bytes(tuple[material_schema.get_element_info(i).binary_tuple_index]);
    }
    builder.layout();
    for (column_t i = 0; i < n; ++i) {
        builder.append_bytes(tuple[material_schema.get_element_info(i).binary_tuple_index]);
    }
    return builder.build();
}

}  // namespace velmora::merge_tree
