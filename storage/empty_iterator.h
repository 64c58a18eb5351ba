// An iterator with no rows: what a scan of a dropped partition yields, so that
// every caller of a projection pipeline has an iterator to call. Stateless.
#pragma once

#include <functional>

#include "common/abstract_iterator.h"
#include "common/types.h"

namespace velmora::storage {

class empty_iterator final : public abstract_iterator {
public:
    empty_iterator() = default;
    bool get_next(std::function<void(const tuple_view&)>) override { return false; }
};

}  // namespace velmora::storage
