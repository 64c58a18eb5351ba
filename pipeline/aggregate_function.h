// Aggregate functions: one immutable object per aggregate call that folds the
// source values of a group's rows into a state the caller owns
// (aggregate_value) and names and types the call's output column. One object
// serves every group of a scan; it may be shared by threads, its states not.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

#include "common/types.h"
#include "pipeline/aggregate_call.h"
#include "pipeline/aggregate_value.h"

namespace velmora::pipeline {

class aggregate_function {
public:
    virtual ~aggregate_function() = default;

    // The output column's name for a source column named `name`.
    virtual std::string result_name(const std::string& name) const = 0;
    virtual corvane_type result_type() const = 0;
    // Replaces the state by the starting state of a group.
    virtual void initialize(aggregate_value& state) const = 0;
    // Folds one row's source value into a state this object initialized; a
    // failure leaves the state as it was.
    virtual void aggregate(aggregate_value& state, const tuple_view& row) const = 0;

    aggregate_function(const aggregate_function&) = delete;
    aggregate_function& operator=(const aggregate_function&) = delete;

protected:
    aggregate_function() = default;
};

// The function of `function_code` over the value at `source_index` of the rows
// it is given, of type `source_type`; a negative `source_index` counts rows
// and ignores the type. Throws errors::error "Bad aggregate call",
// "Unsupported aggregate function" or "Unsupported aggregate function column
// type: <number>".
std::unique_ptr<aggregate_function> make_aggregate_function(storage::corvane_aggregate_function function_code,
                                                            ssize_t source_index, corvane_type source_type);

// The same for a whole call. A DISTINCT call throws errors::error "DISTINCT
// aggregate calls are not supported": computing it over every value would give
// a wrong answer.
std::unique_ptr<aggregate_function> make_aggregate_function(const storage::corvane_aggregate_call& call,
                                                            ssize_t source_index, corvane_type source_type);

}  // namespace velmora::pipeline
