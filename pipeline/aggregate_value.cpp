#include "pipeline/aggregate_value.h"

#include <bit>
#include <type_traits>

#include "storage/tuple_marshal.h"

namespace velmora::pipeline {

// Integer and double results are handed out as their bytes in place, which is
// their engine encoding only on a little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

template <typename T>
value_view in_place(const T& value) {
    return bytes_view(reinterpret_cast<const std::byte*>(&value), sizeof(T));
}

template <typename Big>
value_view big_number_bytes(const Big& value, combined_buffer& buffer) {
    buffer.varlen.resize(value.byte_size());
    value.store_bytes(buffer.varlen.data());
    return bytes_view(buffer.varlen.data(), buffer.varlen.size());
}

template <typename T>
value_view packed(const T& value, combined_buffer& buffer) {
    static_assert(storage::ENCODED_SIZE<T> <= sizeof(fixed_size_buffer));
    storage::marshal(buffer.fixed.data(), value);
    return bytes_view(buffer.fixed.data(), storage::ENCODED_SIZE<T>);
}

}  // namespace

value_view average::get_internal_slice() const {
    const double total = std::visit([](auto s) { return static_cast<double>(s); }, sum);
    value = total / static_cast<double>(count);
    return in_place(value);
}

value_view average_varlen::get_internal_slice(combined_buffer& buffer) const {
    if (count == 0) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<corvane::big_integer>(&sum)) {
        corvane::big_integer quotient;
        number->divide(corvane::big_integer(count), quotient);
        value = corvane::big_decimal(std::move(quotient), 0);
    } else {
        std::get<corvane::big_decimal>(sum).divide(corvane::big_decimal(count), value);
    }
    return big_number_bytes(value, buffer);
}

value_view aggregate_value::get_internal_slice(combined_buffer& buffer) const {
    return std::visit(
        [&buffer](const auto& state) -> value_view {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<S, average>) {
                return state.get_internal_slice();
            } else if constexpr (std::is_same_v<S, average_varlen>) {
                return state.get_internal_slice(buffer);
            } else if constexpr (std::is_arithmetic_v<S>) {
                return in_place(state);
            } else if constexpr (std::is_same_v<S, corvane::big_integer> || std::is_same_v<S, corvane::big_decimal>) {
                return big_number_bytes(state, buffer);
            } else if constexpr (std::is_same_v<S, std::vector<std::byte>>) {
                return bytes_view(state);
            } else {
                return packed(state, buffer);
            }
        },
        value);
}

tuple_view aggregate_tuple::get_internal_tuple(std::vector<combined_buffer>& buffers) const {
    buffers.resize(values.size());
    tuple_view row;
    row.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        row.push_back(values[i].get_internal_slice(buffers[i]));
    }
    return row;
}

}  // namespace velmora::pipeline
