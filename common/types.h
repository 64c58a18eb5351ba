// The value type enumeration and the size and row-view types every layer uses.
// The enumeration's numbers are stored in schema files and exchanged with Java,
// so they never change. Plain types only; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "corvane/common/bytes_view.h"

namespace corvane {

enum class corvane_type : std::int32_t {
    NIL = 0,
    BOOLEAN = 1,
    INT8 = 2,
    INT16 = 3,
    INT32 = 4,
    INT64 = 5,
    FLOAT = 6,
    DOUBLE = 7,
    DECIMAL = 8,
    DATE = 9,
    TIME = 10,
    DATETIME = 11,
    TIMESTAMP = 12,
    UUID = 13,
    BITMASK = 14,
    STRING = 15,
    BYTE_ARRAY = 16,
    PERIOD = 17,
    DURATION = 18,
    NUMBER = 19,
    // Only the internal columns of a schema; it has no row in the type table.
    UNDEFINED = 20,
};

// Sizes and offsets of values and tuples.
using tuple_size_t = std::uint32_t;
// Element counts and indexes of binary tuples.
using tuple_num_t = std::int32_t;

}  // namespace corvane

namespace velmora {

using corvane::corvane_type;
using corvane::tuple_size_t;

// A column index or count.
using column_t = std::uint32_t;

// One column value in the engine value encoding: disengaged is SQL NULL, an
// engaged view may be empty.
using value_view = std::optional<corvane::bytes_view>;

// One row as column values.
using tuple_view = std::vector<value_view>;

// Version timestamp of every write, read and scan.
using tx_timestamp = std::int64_t;
// The timestamp of writes that carry no transaction time of their own.
inline constexpr tx_timestamp tx_timestamp_null = 0;

}  // namespace velmora
