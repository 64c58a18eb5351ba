#include "pipeline/filter_iterator.h"

#include <utility>

#include "utils/exceptions.h"

namespace velmora::pipeline {

filter_iterator::filter_iterator(filter_function_type filter_function, std::unique_ptr<abstract_iterator> input_iterator)
    : filter_function(std::move(filter_function)), input_iterator(std::move(input_iterator)) {
    if (!this->input_iterator) {
        throw errors::error("Filter over no source iterator");
    }
}

filter_iterator::~filter_iterator() = default;

bool filter_iterator::get_next(std::function<void(const tuple_view&)> consumer) {
    if (!filter_function || !consumer) {
        throw std::bad_function_call();
    }
    bool got_next_filtered = false;
    const auto pass = [this, &consumer, &got_next_filtered](const tuple_view& row) {
        if (filter_function(row)) {
            consumer(row);
            got_next_filtered = true;
        }
    };
    while (!got_next_filtered && input_iterator->get_next(pass)) {
    }
    return got_next_filtered;
}

}  // namespace velmora::pipeline
