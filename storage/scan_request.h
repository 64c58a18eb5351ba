// The scan requests a cursor is made from, as the server sends them: the
// columns of a projection, and the group columns and aggregate calls of an
// aggregation. Plain values.
#pragma once

#include <vector>

#include "pipeline/aggregate_call.h"
#include "utils/bitset.h"

namespace velmora::storage {

struct corvane_table_scan {
    utils::bitset req_columns;  // the columns a row holds, in column order
};

struct corvane_aggregate {
    utils::bitset group_set;                         // the grouping columns; empty: one group
    std::vector<corvane_aggregate_call> agg_calls;  // one output column each, in this order
};

}  // namespace velmora::storage
