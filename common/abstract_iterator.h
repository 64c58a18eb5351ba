// A pull iterator over rows: each get_next call hands at most one row to the
// consumer, as views that are valid only during that call. One thread at a
// time uses an iterator; distinct iterators may run on different threads.
#pragma once

#include <functional>

#include "common/types.h"

namespace velmora {

class abstract_iterator {
public:
    // Calls `consumer` with the next row (one value per output column, in the
    // output schema's order, NULL disengaged) and returns true; returns false
    // without calling it when there are no more rows. Errors are thrown.
    virtual bool get_next(std::function<void(const tuple_view&)> consumer) = 0;

    virtual ~abstract_iterator() = default;

    abstract_iterator(const abstract_iterator&) = delete;
    abstract_iterator& operator=(const abstract_iterator&) = delete;

protected:
    abstract_iterator() = default;
};

}  // namespace velmora
