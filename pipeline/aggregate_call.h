// The aggregate calls of an aggregating scan as they arrive from the server:
// the function codes, whose numbers are part of the Java interface and never
// change, and one call (a column, a function, a distinct flag). Plain values.
#pragma once

#include <cstdint>

namespace velmora::storage {

enum class corvane_aggregate_function : std::uint8_t {
    AGG_COUNT = 0,
    AGG_SUM = 1,
    AGG_AVG = 2,
    AGG_MIN = 3,
    AGG_MAX = 4,
    AGG_ANY = 5,
};

struct corvane_aggregate_call {
    std::int32_t column;                  // a column of the table; negative counts rows
    corvane_aggregate_function function;  // what to compute over the column
    bool distinct;                        // only repeated values once; refused, see make_aggregate_function
};

}  // namespace velmora::storage
