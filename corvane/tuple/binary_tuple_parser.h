// corvane::binary_tuple_parser reads a binary tuple element by element. It never
// owns or copies the bytes: the caller keeps them alive while parsing and while
// using the returned views. Every read stays inside the tuple; malformed input
// (short data, offsets out of order or past the value area, reads past the last
// element, element sizes a decoder does not accept) throws std::out_of_range.
// One parser serves one thread; the static decoders are safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"

namespace corvane {

class binary_tuple_parser {
public:
    // Trailing bytes after the tuple are ignored.
    binary_tuple_parser(tuple_num_t num_elements, bytes_view data);
    // The parser only views the bytes, so it cannot be made over a temporary
    // whose bytes are freed before they are read.
    binary_tuple_parser(tuple_num_t num_elements, const std::vector<std::byte>&& data) = delete;
    binary_tuple_parser(tuple_num_t num_elements, const std::string&& data) = delete;

    // The next element's bytes; a NULL (zero-length) element is an empty view
    // with a null data pointer.
    bytes_view get_next();

    // Decoders of one element's bytes; each checks the length ("Bad element size").
    // The variable-length value without its escape byte; NULL is refused.
    static bytes_view get_varlen(bytes_view bytes);
    static bool get_bool(bytes_view bytes);
    static std::int8_t get_int8(bytes_view bytes);
    static std::int16_t get_int16(bytes_view bytes);
    static std::int32_t get_int32(bytes_view bytes);
    static std::int64_t get_int64(bytes_view bytes);
    static float get_float(bytes_view bytes);
    static double get_double(bytes_view bytes);
    static big_integer get_number(bytes_view bytes);
    // Fewer than the 2 bytes of the scale are refused.
    static big_decimal get_decimal(bytes_view bytes);
    // The value rescaled to `scale`, which must not be below the value's own.
    static big_decimal get_decimal(bytes_view bytes, std::int16_t scale);
    static uuid get_uuid(bytes_view bytes);
    static corvane_date get_date(bytes_view bytes);
    static corvane_time get_time(bytes_view bytes);
    static corvane_date_time get_date_time(bytes_view bytes);
    static corvane_timestamp get_timestamp(bytes_view bytes);
    static corvane_period get_period(bytes_view bytes);
    static corvane_duration get_duration(bytes_view bytes);

    bytes_view get_tuple() const noexcept { return binary_tuple; }
    tuple_size_t get_size() const noexcept { return static_cast<tuple_size_t>(binary_tuple.size()); }
    tuple_num_t num_elements() const noexcept { return element_count; }
    tuple_num_t num_parsed_elements() const noexcept { return element_index; }

protected:
    bytes_view binary_tuple;                 // the tuple, cut to its own length
    tuple_num_t element_count;               // elements in the tuple
    tuple_num_t element_index{0};            // elements read so far
    tuple_size_t entry_size{1};              // width of one offset entry
    const std::byte* next_entry{nullptr};    // the next offset entry to read
    const std::byte* value_base{nullptr};    // start of the value area
    const std::byte* next_value{nullptr};    // start of the next element's value
};

}  // namespace corvane
