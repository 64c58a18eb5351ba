// tuple_assembler collects one row's values in the engine value encoding and
// builds the row's binary tuple, the form merge_tree::upsert takes. Between
// start() and build() the caller appends exactly one value per column, in
// column order. An append past the last column or of a value the current
// column's type cannot hold, and a build before every column has its value,
// throw errors::error and leave the row as it was. Not copyable: the builder
// refers to the assembler's own tuple schema. One thread per assembler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/types.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/common/temporal.h"
#include "schema/descriptor.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_marshal.h"
#include "storage/tuple_schema.h"

namespace tuple_assembler_detail {

// The column type a fixed-size value structure is appended to.
template <typename T>
struct column_type_of;
template <>
struct column_type_of<std::int8_t> : std::integral_constant<corvane::corvane_type, corvane::corvane_type::INT8> {};
template <>
struct column_type_of<std::int32_t> : std::integral_constant<corvane::corvane_type, corvane::corvane_type::INT32> {};
template <>
struct column_type_of<float> : std::integral_constant<corvane::corvane_type, corvane::corvane_type::FLOAT> {};
template <>
struct column_type_of<double> : std::integral_constant<corvane::corvane_type, corvane::corvane_type::DOUBLE> {};
template <>
struct column_type_of<corvane::corvane_date_time>
    : std::integral_constant<corvane::corvane_type, corvane::corvane_type::DATETIME> {};

template <typename T>
concept fixed_size_value = requires { column_type_of<T>::value; };

}  // namespace tuple_assembler_detail

class tuple_assembler {
public:
    // Every column of `descriptor`, in column order.
    explicit tuple_assembler(const velmora::schema::descriptor& descriptor);

    tuple_assembler(const tuple_assembler&) = delete;
    tuple_assembler& operator=(const tuple_assembler&) = delete;

    // Drops the values appended so far and begins a new row.
    void start();

    // One engine value for the current column; fixed-size columns take exactly
    // their engine size.
    void append(std::vector<std::byte>&& value);
    void append(corvane::bytes_view value);

    // A value structure in the engine value encoding, for a column of its type.
    template <tuple_assembler_detail::fixed_size_value T>
    void append(const T& value) {
        expect_next(tuple_assembler_detail::column_type_of<T>::value);
        std::vector<std::byte> bytes(velmora::storage::ENCODED_SIZE<T>);
        velmora::storage::marshal(bytes.data(), value);
        append(std::move(bytes));
    }

    // A NUMBER and a DECIMAL column's value, in its byte form.
    void append(const corvane::big_integer& value);
    void append(const corvane::big_decimal& value);

    void append_null();

    // The row's binary tuple, valid until the next build.
    const std::vector<std::byte>& build();

    // The type of the column whose value comes next; errors::error when every
    // column has its value.
    corvane::corvane_type next_type() const;

private:
    // Throws unless the next column exists and is of `type`.
    void expect_next(corvane::corvane_type type) const;

    velmora::storage::tuple_schema schema;  // every column, in column order
    velmora::storage::tuple_builder builder;  // over `schema`; claims each value as it is appended
    std::vector<std::vector<std::byte>> buffer;  // owns the bytes of the values appended since start()
    velmora::tuple_view buffer_tuple;  // per appended column a view into `buffer`, disengaged for NULL
};
