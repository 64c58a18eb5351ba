// Passes on only the rows of its source that satisfy a predicate, skipping any
// number of rejected rows per call. One thread at a time.
#pragma once

#include <functional>
#include <memory>

#include "common/abstract_iterator.h"
#include "common/types.h"

namespace velmora::pipeline {

class filter_iterator final : public abstract_iterator {
public:
    using filter_function_type = std::function<bool(const tuple_view&)>;

    // Throws errors::error for a null source.
    filter_iterator(filter_function_type filter_function, std::unique_ptr<abstract_iterator> input_iterator);
    ~filter_iterator() override;

    // The next row that passes; std::bad_function_call for an empty predicate or consumer.
    bool get_next(std::function<void(const tuple_view&)> consumer) override;

private:
    filter_function_type filter_function;               // true for the rows passed on
    std::unique_ptr<abstract_iterator> input_iterator;  // the rows filtered; owned
};

}  // namespace velmora::pipeline
