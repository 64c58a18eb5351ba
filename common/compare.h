// The order of engine values and of material keys that every sorted structure
// of the engine relies on; only the sign of a result has meaning. FLOAT and
// DOUBLE follow a total order (-0.0 equals +0.0, NaN equals NaN and sorts above
// every number) so that any key can be found and merged. Comparisons of views
// check the views' lengths; comparisons of material elements trust the layout.
// Stateless; safe from any thread.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"
#include "storage/tuple_marshal.h"

namespace velmora {

// Two engine values of the value structure (or C++ type) T: bool, the integer
// types, float, double, the temporal structures, corvane::uuid, bytes_view (the
// variable-length byte types), corvane::big_integer (NUMBER) and
// corvane::big_decimal (DECIMAL). A view whose length the type does not allow
// is an errors::error.
template <typename T>
int compare(bytes_view a, bytes_view b);

// Two engine values of `type`; errors::error "Unimplemented for these types"
// for a type without an order.
int compare(corvane_type type, bytes_view a, bytes_view b);

// Two material keys: the first num_fast_elements() elements in order.
int compare(const material_tuple_schema& schema, const material_tuple& a, const material_tuple& b);
int compare(const material_tuple_schema& schema, const material_tuple::key& a, const material_tuple::key& b);

// -1, 0 or 1 by the signed time.
inline int compare(const tx_timestamp& a, const tx_timestamp& b) noexcept { return (b < a) - (a < b); }

namespace detail {

[[noreturn]] void throw_unimplemented();

template <typename T>
inline int compare_values(const T& a, const T& b) noexcept {
    if constexpr (std::floating_point<T>) {
        const bool a_nan = std::isnan(a);
        const bool b_nan = std::isnan(b);
        if (a_nan || b_nan) {
            return static_cast<int>(a_nan) - static_cast<int>(b_nan);
        }
        return (b < a) - (a < b);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return (b < a) - (a < b);
    } else {
        return a.compare(b);
    }
}

template <typename T>
inline int compare_encoded(const std::byte* a, const std::byte* b) noexcept {
    return compare_values(storage::unmarshal<T>(a), storage::unmarshal<T>(b));
}

// Variable-length values of `type` given as bytes and lengths.
int compare_varlen_bytes(corvane_type type, const std::byte* a, std::size_t a_size, const std::byte* b,
                         std::size_t b_size);

template <typename P>
concept byte_pointer = std::same_as<P, std::byte*> || std::same_as<P, const std::byte*>;

// Calls f.template operator()<T>() with the value structure (or C++ type) T of
// a fixed-size type; "Unimplemented for these types" for any other type.
template <typename F>
inline int with_fixed_type(corvane_type type, F&& f) {
    switch (type) {
        case corvane_type::BOOLEAN:
            return f.template operator()<bool>();
        case corvane_type::INT8:
            return f.template operator()<std::int8_t>();
        case corvane_type::INT16:
            return f.template operator()<std::int16_t>();
        case corvane_type::INT32:
            return f.template operator()<std::int32_t>();
        case corvane_type::INT64:
            return f.template operator()<std::int64_t>();
        case corvane_type::FLOAT:
            return f.template operator()<float>();
        case corvane_type::DOUBLE:
            return f.template operator()<double>();
        case corvane_type::DATE:
            return f.template operator()<corvane::corvane_date>();
        case corvane_type::TIME:
            return f.template operator()<corvane::corvane_time>();
        case corvane_type::DATETIME:
            return f.template operator()<corvane::corvane_date_time>();
        case corvane_type::TIMESTAMP:
            return f.template operator()<corvane::corvane_timestamp>();
        case corvane_type::UUID:
            return f.template operator()<corvane::uuid>();
        case corvane_type::PERIOD:
            return f.template operator()<corvane::corvane_period>();
        case corvane_type::DURATION:
            return f.template operator()<corvane::corvane_duration>();
        default:
            throw_unimplemented();
    }
}

// Two fixed-size material elements of `type`.
template <byte_pointer P>
inline int compare_fixed(corvane_type type, P a, P b) {
    return with_fixed_type(type, [a, b]<typename T>() { return compare_encoded<T>(a, b); });
}

// Two variable-length material elements of `type`, given by their length prefixes.
template <byte_pointer P>
inline int compare_varlen(corvane_type type, P a, P b) {
    return compare_varlen_bytes(type, a + VARLEN_LENGTH_SIZE, load_varlen_length(a), b + VARLEN_LENGTH_SIZE,
                                load_varlen_length(b));
}

}  // namespace detail

}  // namespace velmora
