#include "benchmark/generator/tuple_assembler.h"

#include <fmt/format.h>

#include "utils/exceptions.h"

tuple_assembler::tuple_assembler(const velmora::schema::descriptor& descriptor)
    : schema(descriptor), builder(schema) {
    buffer.reserve(schema.num_elements());
    buffer_tuple.reserve(schema.num_elements());
}

void tuple_assembler::start() {
    buffer.clear();
    buffer_tuple.clear();
    builder.start();
}

corvane::corvane_type tuple_assembler::next_type() const {
    const std::size_t index = buffer_tuple.size();
    if (index >= schema.num_elements()) {
        throw errors::error(fmt::format("Value appended past the last of {} columns", schema.num_elements()));
    }
    return schema.get_element_info(static_cast<velmora::column_t>(index)).type;
}

void tuple_assembler::expect_next(corvane::corvane_type type) const {
    const corvane::corvane_type expected = next_type();
    if (type != expected) {
        throw errors::error(fmt::format("Value of type {} appended to column {} of type {}", static_cast<int>(type),
                                        buffer_tuple.size(), static_cast<int>(expected)));
    }
}

void tuple_assembler::append(std::vector<std::byte>&& value) {
    // The claim checks the value against the column's type before anything is kept.
    builder.claim(next_type(), corvane::bytes_view(value));
    buffer.push_back(std::move(value));
    buffer_tuple.emplace_back(corvane::bytes_view(buffer.back()));
}

void tuple_assembler::append(corvane::bytes_view value) { append(static_cast<std::vector<std::byte>>(value)); }

void tuple_assembler::append(const corvane::big_integer& value) {
    expect_next(corvane::corvane_type::NUMBER);
    std::vector<std::byte> bytes(value.byte_size());
    value.store_bytes(bytes.data());
    append(std::move(bytes));
}

void tuple_assembler::append(const corvane::big_decimal& value) {
    expect_next(corvane::corvane_type::DECIMAL);
    std::vector<std::byte> bytes(value.byte_size());
    value.store_bytes(bytes.data());
    append(std::move(bytes));
}

void tuple_assembler::append_null() {
    next_type();
    buffer_tuple.emplace_back(std::nullopt);
    builder.claim_null();
}

const std::vector<std::byte>& tuple_assembler::build() {
    if (buffer_tuple.size() != schema.num_elements()) {
        throw errors::error(fmt::format("Tuple built with {} of its {} column values", buffer_tuple.size(),
                                        schema.num_elements()));
    }
    builder.layout();
    for (velmora::column_t i = 0; i < schema.num_elements(); ++i) {
        if (buffer_tuple[i]) {
            builder.append(schema.get_element_info(i).type, *buffer_tuple[i]);
        } else {
            builder.append_null();
        }
    }
    return builder.corvane::binary_tuple_builder::build();
}
