// Test fixture: an iterator over rows held in memory (engine-encoded values,
// NULL as a disengaged cell) that can be told to fail at a given row, and a
// helper that drains an iterator into owned rows.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/abstract_iterator.h"
#include "common/types.h"
#include "tests/common/engine_values.h"
#include "utils/exceptions.h"

namespace velmora::test {

using cell = std::optional<bytes>;
using row = std::vector<cell>;

class row_source final : public abstract_iterator {
public:
    static constexpr std::size_t NEVER = ~std::size_t{0};

    // Throws errors::error "source failed" instead of handing on row `fail_at`.
    explicit row_source(std::vector<row> rows, std::size_t fail_at = NEVER)
        : rows(std::move(rows)), fail_at(fail_at) {}

    bool get_next(std::function<void(const tuple_view&)> consumer) override {
        if (next == fail_at) {
            throw errors::error("source failed");
        }
        if (next == rows.size()) {
            return false;
        }
        tuple_view view;
        for (const cell& value : rows[next]) {
            view.push_back(value ? value_view(bytes_view(*value)) : std::nullopt);
        }
        ++next;
        consumer(view);
        return true;
    }

private:
    std::vector<row> rows;    // the rows handed on, in order
    std::size_t fail_at;      // the row that fails instead, or NEVER
    std::size_t next = 0;     // the next row to hand on
};

inline row copy_row(const tuple_view& view) {
    row out;
    for (const value_view& value : view) {
        out.push_back(value ? cell(bytes(value->begin(), value->end())) : std::nullopt);
    }
    return out;
}

// Every row the iterator still yields.
inline std::vector<row> drain(abstract_iterator& it) {
    std::vector<row> out;
    while (it.get_next([&out](const tuple_view& view) { out.push_back(copy_row(view)); })) {
    }
    return out;
}

}  // namespace velmora::test
