#include "pipeline/aggregate_iterator.h"

#include <utility>

#include <fmt/format.h>

#include "common/compare.h"
#include "common/type_info.h"
#include "storage/tuple_marshal.h"
#include "utils/exceptions.h"

namespace velmora::pipeline {

namespace {

// The engine's order of two values of a fixed-size type, decoded in place; a
// view of the wrong length goes to the checked comparison, which refuses it.
template <typename T>
int compare_fixed_values(bytes_view a, bytes_view b) {
    constexpr std::size_t size = storage::ENCODED_SIZE<T>;
    if (a.size() != size || b.size() != size) {
        return velmora::compare<T>(a, b);
    }
    return detail::compare_encoded<T>(a.data(), b.data());
}

template <corvane_type Type>
int compare_varlen_values(bytes_view a, bytes_view b) {
    return detail::compare_varlen_bytes(Type, a.data(), a.size(), b.data(), b.size());
}

aggregate_iterator::tuple_comparator::element_order order_of(corvane_type type) {
    switch (type) {
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
            return &compare_varlen_values<corvane_type::BYTE_ARRAY>;
        case corvane_type::DECIMAL:
            return &compare_varlen_values<corvane_type::DECIMAL>;
        case corvane_type::NUMBER:
            return &compare_varlen_values<corvane_type::NUMBER>;
        default: {
            aggregate_iterator::tuple_comparator::element_order order = nullptr;
            detail::with_fixed_type(type, [&order]<typename T>() {
                order = &compare_fixed_values<T>;
                return 0;
            });
            return order;
        }
    }
}

}  // namespace

aggregate_iterator::tuple_comparator::tuple_comparator(const schema::descriptor& schema) {
    for (const std::uint32_t column : schema.get_pkey_positions()) {
        elements.push_back({column, order_of(schema.get_column_type(column))});
    }
}

int aggregate_iterator::tuple_comparator::compare(const tuple_view& a, const tuple_view& b) const {
    for (const key_element& e : elements) {
        const value_view& x = a[e.element];
        const value_view& y = b[e.element];
        // A NULL element has no bytes to compare: NULLs are one group, before every value.
        if (!x || !y) {
            if (x || y) {
                return x ? 1 : -1;
            }
            continue;
        }
        if (const int c = e.order(*x, *y); c != 0) {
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
      data(tuple_comparator(this->group_schema)) {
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
    // The comparator accepted the types, so the type table has a row for each.
    std::vector<group_cache<map_t::iterator>::column> cached_columns;
    for (std::size_t j = 0; j < group_positions.size(); ++j) {
        cached_columns.push_back(
            {group_positions[j], corvane_type_info::get_size(this->group_schema.get_column_type(static_cast<std::uint32_t>(j)))});
    }
    cache = group_cache<map_t::iterator>::make(cached_columns);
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

aggregate_iterator::map_t::iterator aggregate_iterator::find_or_add(const tuple_view& row) {
    key.clear();
    for (const std::size_t pos : group_positions) {
        if (pos >= row.size()) {
            throw errors::error(fmt::format("Group column {} outside a row of {} values", pos, row.size()));
        }
        key.push_back(row[pos]);
    }
    auto group = data.find(key);
    if (group == data.end()) {
        group = data.emplace(flat_tuple(key), aggregate_tuple()).first;
        initialize(group->second);
    }
    return group;
}

void aggregate_iterator::add_row(const tuple_view& row) {
    map_t::iterator group;
    group_cache<map_t::iterator>::packed_key packed;
    if (cache && cache->pack(row, packed)) {
        if (const map_t::iterator* cached = cache->find(packed)) {
            group = *cached;
        } else {
            group = find_or_add(row);
            cache->put(packed, group);
        }
    } else {
        group = find_or_add(row);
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
            cache.reset();
            data.clear();
            throw;
        }
        cache.reset();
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
