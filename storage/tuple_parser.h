// velmora::storage::tuple_parser: reads a binary tuple (an upsert's row, a
// read's or removal's key) by its tuple_schema and converts it into the engine
// value encoding, as a material tuple or as a normalized row. parse() refuses
// every value that could not be read back once stored (a value in a NIL column,
// a DECIMAL without its scale bytes, a NUMBER or DECIMAL beyond the big-number
// cap) with errors::error naming the column, and a fixed-size element of a
// length its type does not allow with "Bad element size". Every binary tuple
// index of a material schema is checked against the parsed values, and a NULL
// key element or a missing key value is refused with errors::error; malformed
// bytes throw the binary tuple parser's std::out_of_range. Keeps the schema by
// reference and never copies the tuple: both must outlive the parser. One
// thread per parser.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/material_tuple_builder.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "corvane/tuple/binary_tuple_parser.h"
#include "storage/tuple_schema.h"

namespace velmora::storage {

class tuple_parser : public corvane::binary_tuple_parser {
public:
    // One view per element; an empty view is NULL.
    using binary_tuple_view = std::vector<bytes_view>;

    tuple_parser(const tuple_schema& schema, bytes_view data);
    // Both the schema and the bytes must outlive the parser: no temporaries.
    tuple_parser(const tuple_schema&& schema, bytes_view data) = delete;
    tuple_parser(const tuple_schema& schema, const std::vector<std::byte>&& data) = delete;
    tuple_parser(const tuple_schema& schema, const std::string&& data) = delete;

    // Every remaining element, in order, each checked against its type.
    binary_tuple_view parse();
    // The same into `values`, whose storage is reused; on failure it holds
    // the elements read before.
    void parse(binary_tuple_view& values);

    // Bytes to reserve for make_material_tuple wherever the buffer starts.
    tuple_size_t get_material_size(const material_tuple_schema& ms, const binary_tuple_view& values) const;
    // The exact bytes make_material_tuple writes when the tuple starts at `storage`.
    tuple_size_t get_material_size(std::byte* storage, const material_tuple_schema& ms,
                                   const binary_tuple_view& values) const;
    // Writes the material tuple at the builder's cursor and gives the builder a
    // new element array. On failure the builder is left without a tuple.
    void make_material_tuple(material_tuple_builder& builder, const material_tuple_schema& ms,
                             const binary_tuple_view& values) const;

    // The engine values of all elements back to back, without alignment or
    // lengths: the bytes written by make_normalized_tuple (errors::error past
    // 32 bits), and the views into `storage` it returns (NULL elements disengaged).
    tuple_size_t get_normalized_size(const binary_tuple_view& values) const;
    tuple_view make_normalized_tuple(std::byte* storage, const binary_tuple_view& values) const;

    // Writes the engine encoding of one fixed-size binary element of `type`.
    static void store_fixed_size(corvane_type type, bytes_view element, std::byte* out);
    // Whether store_fixed_size takes an element of `size` bytes of `type`:
    // the check without the conversion.
    static bool accepts_fixed_size(corvane_type type, std::size_t size) noexcept;

private:
    void check_key_count(const material_tuple_schema& ms, const binary_tuple_view& values) const;
    tuple_size_t material_size_from(std::uintptr_t start, const material_tuple_schema& ms,
                                    const binary_tuple_view& values) const;

    const tuple_schema& schema;  // the binary tuple's layout
};

}  // namespace velmora::storage
