// velmora::flat_tuple: an owned copy of one row, a vector of optional byte
// views into one byte buffer that the tuple owns. The buffer is never
// reallocated while views point into it, so the views stay valid until the
// tuple is cleared, reassigned or destroyed; moving keeps them valid, copying is
// not offered. One thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "common/types.h"

namespace velmora {

template <typename Base>
class basic_flat_tuple {
public:
    basic_flat_tuple() = default;
    basic_flat_tuple(const basic_flat_tuple&) = delete;
    basic_flat_tuple& operator=(const basic_flat_tuple&) = delete;
    basic_flat_tuple(basic_flat_tuple&&) noexcept = default;
    basic_flat_tuple& operator=(basic_flat_tuple&&) noexcept = default;

    bool empty() const noexcept { return base.empty(); }
    std::size_t size() const noexcept { return base.size(); }
    const value_view& operator[](std::size_t i) const noexcept { return base[i]; }
    const Base& as_view() const noexcept { return base; }

    // Empties the views and the buffer, keeping their capacity.
    void clear() noexcept {
        base.clear();
        buffer.clear();
    }
    void reserve(std::size_t n) { base.reserve(n); }
    // Appends a view unchanged; it must stay valid as long as this tuple uses it.
    void push_back(value_view value) { base.push_back(value); }

protected:
    ~basic_flat_tuple() = default;

    Base base;                       // one view per column
    std::vector<std::byte> buffer;   // owns the bytes the copied views point into
};

class flat_tuple : public basic_flat_tuple<tuple_view> {
public:
    flat_tuple() = default;
    // An owned copy of `row`; a row converts to it implicitly.
    flat_tuple(const tuple_view& row);

    flat_tuple(flat_tuple&&) noexcept = default;
    flat_tuple& operator=(flat_tuple&&) noexcept = default;

    // Replaces the content with an owned copy of `row`, which may point into this tuple.
    flat_tuple& operator=(const tuple_view& row);

    // Appends an owned copy of `row`'s values. When the buffer already holds
    // bytes and lacks room for the new ones, throws errors::error "overflow of a
    // tuple buffer" before anything is appended, since growing it would move the
    // bytes the earlier views point to.
    void copy(const tuple_view& row);

private:
    // Whether `row` has a view into this tuple's buffer.
    bool aliases(const tuple_view& row) const noexcept;
};

}  // namespace velmora
