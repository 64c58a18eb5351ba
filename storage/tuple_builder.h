// velmora::storage::tuple_builder turns a row of engine values into a binary
// tuple (a point read's result); tuple_builder_direct writes it into memory the
// caller gives (a cursor page) and writes nothing when it does not fit. A row
// shorter than the tuple schema and an engine value of the wrong length throw
// errors::error; a type without a binary form throws errors::fatal_error
// "unsupported data type". Keeps the schema by reference: it must outlive the
// builder. One thread per builder.
#pragma once

#include <cstddef>
#include <vector>

#include "common/types.h"
#include "corvane/tuple/binary_tuple_builder.h"
#include "storage/tuple_schema.h"

namespace velmora::storage {

class tuple_builder : public corvane::binary_tuple_builder {
public:
    explicit tuple_builder(const tuple_schema& schema);
    explicit tuple_builder(const tuple_schema&& schema) = delete;

    // The claim and the append of one non-NULL engine value of `type`; NULLs go
    // through claim_null and append_null.
    void claim(corvane_type type, bytes_view value);
    void append(corvane_type type, bytes_view value);

    // The binary tuple of the first schema-many values of `row`, valid until the
    // builder's next build.
    const std::vector<std::byte>& build(const tuple_view& row);

protected:
    // start() and the claims of the row's first schema-many values.
    void claim_row(const tuple_view& row);
    void append_row(const tuple_view& row);

    const tuple_schema& schema;  // the binary tuple's layout
};

class tuple_builder_direct : public tuple_builder {
public:
    explicit tuple_builder_direct(const tuple_schema& schema) : tuple_builder(schema) {}
    explicit tuple_builder_direct(const tuple_schema&& schema) = delete;

    // The tuple size for the claims so far; only when it is at most `capacity`
    // are the header, offset table and value area set up at `dest`.
    std::size_t layout(std::byte* dest, std::size_t capacity) noexcept;

    // The size of the row's tuple; it is written at `dest` only when it fits.
    std::size_t build(const tuple_view& row, std::byte* dest, std::size_t capacity);
};

}  // namespace velmora::storage
