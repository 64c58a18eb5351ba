#include "pipeline/aggregate_iterator.h"

#include <utility>

#include <fmt/format.h>

#include "common/compare.h"
#include "utils/exceptions.h"

namespace velmora::pipeline {

int aggregate_iterator::tuple_comparator::compare(const tuple_view& a, const tuple_view& b) const {
    for (const std::uint32_t column : schema.get_pkey_positions()) {
        const value_view& x = a[column];
        const value_view& y = b[column];
        // A NULL element has no bytes to compare: NULLs are one group, before every value.
        if (!x || !y) {
            if (x || y) {
                return x ? 1 : -1;
            }
            continue;
        }
        if (const int c = velmora::compare(schema.get_column_type(column), *x, *y); c != 0) {
            return c;
        }
    }
    return 0;
}

aggregate_iterator::aggregate_iterator(std::unique_ptr<abstract_iterator> source, utils::bitset group_set,
                                       schema::descriptor group_schema,
                                       std::vector<std::unique_ptr<aggregate_function>> functions)
    : source(std::move(source)),
      group_set(std::move(group_set)),
      group_schema(std::move(group_schema)),
      functions(std::move(functions)),
      data(tuple_comparator{this->group_schema}) {
    if (!this->source) {
        throw errors::error("Aggregation over no source iterator");
    }
    for (std::size_t pos = this->group_set.find_first(); pos != utils::bitset::NPOS;
         pos = this->group_set.find_next(pos)) {
        group_positions.push_back(pos);
    }
    if (this->group_schema.num_columns() != group_positions.size() ||
        this->group_schema.num_pkey_columns() != group_positions.size()) {
        throw errors::error(fmt::format("Group schema of {} columns ({} in the key) for {} group columns",
                                        this->group_schema.num_columns(), this->group_schema.num_pkey_columns(),
                                        group_positions.size()));
    }
    key.reserve(group_positions.size());
    if (this->group_set.empty()) {
        auto [group, inserted] = data.try_emplace(flat_tuple());
        initialize(group->second);
    }
}

aggregate_iterator::~aggregate_iterator() = default;

void aggregate_iterator::initialize(aggregate_tuple& tuple) const {
    tuple.values.resize(functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        functions[i]->initialize(tuple.values[i]);
    }
}

void aggregate_iterator::add_row(const tuple_view& row) {
    key.clear();
    for (const std::size_t pos : group_positions) {
        if (pos >= row.size()) {
            throw errors::error(fmt::format("Group column {} outside a row of {} values", pos, row.size()));
        }
        key.push_back(row[pos]);
    }
    auto group = data.lower_bound(key);
    if (group == data.end() || data.key_comp()(key, group->first)) {
        group = data.emplace_hint(group, flat_tuple(key), aggregate_tuple());
        initialize(group->second);
    }
    std::vector<aggregate_value>& states = group->second.values;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        functions[i]->aggregate(states[i], row);
    }
}

void aggregate_iterator::aggregate() {
    const auto step = [this](const tuple_view& row) { add_row(row); };
    while (source->get_next(step)) {
    }
}

bool aggregate_iterator::get_next(std::function<void(const tuple_view&)> consumer) {
    if (!aggregated) {
        aggregated = true;
        try {
            aggregate();
        } catch (...) {
            // The groups gathered so far are not the answer; free them.
            failure = std::current_exception();
            data.clear();
            throw;
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (data.empty()) {
        return false;
    }
    const auto first = data.begin();
    consumer(first->second.get_internal_tuple(extra_result_buffers));
    data.erase(first);
    return true;
}

}  // namespace velmora::pipeline
