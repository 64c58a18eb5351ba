// The per-group state of one aggregate function and its result in the engine
// value encoding. A state is written only by the function object that
// initialized it; reading a result rewrites nothing but the cached average.
// Views of results point into the state or the given buffer and stay valid
// until either changes. One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "common/types.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"

namespace velmora::pipeline {

using fixed_size_buffer = std::array<std::byte, 16>;
using varlen_buffer = std::vector<std::byte>;

// Scratch space behind one output value, reused from group to group.
struct combined_buffer {
    fixed_size_buffer fixed{};  // temporal and UUID results
    varlen_buffer varlen;       // NUMBER and DECIMAL results
};

// AVG over fixed-width numbers: the sum in the source's kind and the count;
// the quotient is taken only when the result is read.
struct average {
    std::variant<std::int64_t, std::uint64_t, double> sum;  // integer sources wrap like SUM
    std::uint64_t count = 0;                                // non-null values added
    mutable double value = 0;                               // the last result read

    value_view get_internal_slice() const;
};

// AVG over DECIMAL and NUMBER.
struct average_varlen {
    std::variant<corvane::big_integer, corvane::big_decimal> sum;  // NUMBER or DECIMAL sources
    std::uint64_t count = 0;                                       // non-null values added
    mutable corvane::big_decimal value;                            // the last result read

    // NULL for a group without values, where the quotient has no meaning.
    value_view get_internal_slice(combined_buffer& buffer) const;
};

struct aggregate_value {
    // The index of each alternative is part of the state's contract: functions
    // and result encoding pick alternatives by it.
    std::variant<std::monostate, average, average_varlen, std::int64_t, std::uint64_t, double, corvane::big_integer,
                 corvane::big_decimal, std::vector<std::byte>, corvane::uuid, corvane::corvane_date,
                 corvane::corvane_time, corvane::corvane_date_time, corvane::corvane_timestamp,
                 corvane::corvane_period, corvane::corvane_duration>
        value;

    // The result, disengaged for NULL.
    value_view get_internal_slice(combined_buffer& buffer) const;
};

// One state per aggregate call of a group, in call order.
struct aggregate_tuple {
    std::vector<aggregate_value> values;

    // Resizes `buffers` to one per state and returns the row of results.
    tuple_view get_internal_tuple(std::vector<combined_buffer>& buffers) const;
};

}  // namespace velmora::pipeline
