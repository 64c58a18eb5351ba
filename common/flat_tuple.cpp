/*
 * Copies rows into one owned byte buffer and records a view per value, keeping NULL and empty
 * values distinct. A copy first totals the bytes, then checks and reserves room, and only then
 * appends, because growth after a view is made would leave it dangling.
 */
#include "common/flat_tuple.h"

#include <cstring>
#include <functional>
#include <utility>

#include "utils/exceptions.h"

namespace velmora {

namespace {

// Where an engaged empty view points: a live address that is never read.
constexpr std::byte EMPTY_VALUE[1] = {};

}  // namespace

flat_tuple::flat_tuple(const tuple_view& row) { copy(row); }

flat_tuple& flat_tuple::operator=(const tuple_view& row) {
    // Clearing first would drop bytes the row still points to, so an aliasing row is copied into a
    // fresh tuple and moved in.
    if (aliases(row)) {
        flat_tuple fresh(row);
        *this = std::move(fresh);
    } else {
        clear();
        copy(row);
    }
    return *this;
}

void flat_tuple::copy(const tuple_view& row) {
    // Appending to base while iterating it would invalidate the loop; the separate list of views
    // ends the recursion after one step.
    if (&row == &base) {
        const tuple_view own(row);
        copy(own);
        return;
    }
    std::size_t total = 0;
    for (const value_view& value : row) {
        if (value) {
            total += value->size();
        }
    }
    // With capacity 100 and 60 bytes held, a total of 40 fits and 41 throws.
    if (!buffer.empty() && total > buffer.capacity() - buffer.size()) {
        throw errors::error("overflow of a tuple buffer");
    }
    base.reserve(base.size() + row.size());
    buffer.reserve(buffer.size() + total);
    for (const value_view& value : row) {
        if (!value) {
            base.emplace_back();
        } else if (value->empty()) {
            base.emplace_back(bytes_view(EMPTY_VALUE, 0));
        } else {
            // Within capacity, so the bytes do not move; the source may lie in
            // the buffer's earlier part.
            const std::size_t offset = buffer.size();
            buffer.resize(offset + value->size());
            std::memcpy(buffer.data() + offset, value->data(), value->size());
            base.emplace_back(bytes_view(buffer.data() + offset, value->size()));
        }
    }
}

bool flat_tuple::aliases(const tuple_view& row) const noexcept {
    if (&row == &base) {
        return true;
    }
    const std::byte* begin = buffer.data();
    const std::byte* end = begin + buffer.capacity();
    const std::less<const std::byte*> before;
    for (const value_view& value : row) {
        if (value && !value->empty() && !before(value->data(), begin) && before(value->data(), end)) {
            return true;
        }
    }
    return false;
}

}  // namespace velmora
