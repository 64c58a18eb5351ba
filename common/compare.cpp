#include "common/compare.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/material_tuple_cursor.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/common/small_number.h"
#include "utils/exceptions.h"

namespace velmora {

namespace small_number = corvane::small_number;

namespace detail {

// The [[noreturn]] on the header's declaration lets int-returning switches end in this call
// without a return after it.
void throw_unimplemented() { throw errors::error("Unimplemented for these types"); }

namespace {

[[noreturn]] void throw_bad_size(std::size_t size) {
    throw errors::error("Value of " + std::to_string(size) + " bytes does not fit its type in a comparison");
}

// Unsigned bytewise over the common length, then the shorter value first.
int compare_bytes(const std::byte* a, std::size_t a_size, const std::byte* b, std::size_t b_size) noexcept {
    const std::size_t common = std::min(a_size, b_size);
    // An empty view may carry a null pointer, which memcmp must not be given even for zero bytes.
    if (common != 0) {
        if (int c = std::memcmp(a, b, common); c != 0) {
            return c;
        }
    }
    // For "ab" against "abc" the common bytes tie and the sizes 2 and 3 give 0 - 1 = -1.
    return (b_size < a_size) - (a_size < b_size);
}

// Big-number byte forms are read whole; the scale of a DECIMAL needs its two bytes.
corvane::big_decimal read_decimal(const std::byte* data, std::size_t size) {
    if (size < 2) {
        throw_bad_size(size);
    }
    return corvane::big_decimal(data, size);
}

}  // namespace

int compare_varlen_bytes(corvane_type type, const std::byte* a, std::size_t a_size, const std::byte* b,
                         std::size_t b_size) {
    switch (type) {
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
            return compare_bytes(a, a_size, b, b_size);
        case corvane_type::DECIMAL:
            if (const auto sa = small_number::read_decimal(a, a_size)) {
                if (const auto sb = small_number::read_decimal(b, b_size)) {
                    if (const auto c = small_number::compare(*sa, *sb)) {
                        return *c;
                    }
                }
            }
            return read_decimal(a, a_size).compare(read_decimal(b, b_size));
        case corvane_type::NUMBER:
            if (const auto sa = small_number::read(a, a_size)) {
                if (const auto sb = small_number::read(b, b_size)) {
                    return small_number::compare_values(*sa, *sb);
                }
            }
            return corvane::big_integer(a, a_size).compare(corvane::big_integer(b, b_size));
        default:
            throw_unimplemented();
    }
}

}  // namespace detail

template <typename T>
int compare(bytes_view a, bytes_view b) {
    // STRING stands in for BITMASK and BYTE_ARRAY too, which holds only while compare_varlen_bytes
    // treats the three alike.
    if constexpr (std::is_same_v<T, bytes_view>) {
        return detail::compare_varlen_bytes(corvane_type::STRING, a.data(), a.size(), b.data(), b.size());
    } else if constexpr (std::is_same_v<T, corvane::big_integer>) {
        return detail::compare_varlen_bytes(corvane_type::NUMBER, a.data(), a.size(), b.data(), b.size());
    } else if constexpr (std::is_same_v<T, corvane::big_decimal>) {
        return detail::compare_varlen_bytes(corvane_type::DECIMAL, a.data(), a.size(), b.data(), b.size());
    } else {
        constexpr tuple_size_t size = storage::ENCODED_SIZE<T>;
        // The decoder receives bare pointers, so this is the last place where a short view can be
        // refused before bytes past its end are read.
        if (a.size() != size) {
            detail::throw_bad_size(a.size());
        }
        if (b.size() != size) {
            detail::throw_bad_size(b.size());
        }
        return detail::compare_encoded<T>(a.data(), b.data());
    }
}

// The template's body is visible only here, so other files link against these instantiations; a
// new T needs its own line.
template int compare<bool>(bytes_view, bytes_view);
template int compare<std::int8_t>(bytes_view, bytes_view);
template int compare<std::int16_t>(bytes_view, bytes_view);
template int compare<std::int32_t>(bytes_view, bytes_view);
template int compare<std::int64_t>(bytes_view, bytes_view);
template int compare<float>(bytes_view, bytes_view);
template int compare<double>(bytes_view, bytes_view);
template int compare<corvane::corvane_date>(bytes_view, bytes_view);
template int compare<corvane::corvane_time>(bytes_view, bytes_view);
template int compare<corvane::corvane_date_time>(bytes_view, bytes_view);
template int compare<corvane::corvane_timestamp>(bytes_view, bytes_view);
template int compare<corvane::corvane_duration>(bytes_view, bytes_view);
template int compare<corvane::corvane_period>(bytes_view, bytes_view);
template int compare<corvane::uuid>(bytes_view, bytes_view);
template int compare<bytes_view>(bytes_view, bytes_view);
template int compare<corvane::big_integer>(bytes_view, bytes_view);
template int compare<corvane::big_decimal>(bytes_view, bytes_view);

int compare(corvane_type type, bytes_view a, bytes_view b) {
    switch (type) {
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
            return compare<bytes_view>(a, b);
        case corvane_type::DECIMAL:
            return compare<corvane::big_decimal>(a, b);
        case corvane_type::NUMBER:
            return compare<corvane::big_integer>(a, b);
        default:
            return detail::with_fixed_type(type, [a, b]<typename T>() { return compare<T>(a, b); });
    }
}

int compare(const material_tuple_schema& schema, const material_tuple& a, const material_tuple& b) {
    for (column_t i = 0; i < schema.num_fast_elements(); ++i) {
        const auto& info = schema.get_element_info(i);
        // The pointers are read without a null test, so both tuples must have their first
        // num_fast_elements() elements set.
        const std::byte* pa = a.get_element(i).get_data();
        const std::byte* pb = b.get_element(i).get_data();
        const int c = info.size != 0 ? detail::compare_fixed(info.type, pa, pb)
                                     : detail::compare_varlen(info.type, pa, pb);
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

int compare(const material_tuple_schema& schema, const material_tuple::key& a, const material_tuple::key& b) {
    const std::byte* pa = a.data;
    const std::byte* pb = b.data;
    for (column_t i = 0; i < schema.num_fast_elements(); ++i) {
        const auto& info = schema.get_element_info(i);
        // Padding depends on where the previous element ended, so each cursor is aligned on its
        // own, before its element is read.
        pa = material_tuple_cursor::align(pa, info.mask);
        pb = material_tuple_cursor::align(pb, info.mask);
        int c;
        if (info.size != 0) {
            c = detail::compare_fixed(info.type, pa, pb);
            pa += info.size;
            pb += info.size;
        } else {
            c = detail::compare_varlen(info.type, pa, pb);
            // Each cursor moves by its own length, since values that compare equal need not be
            // proven equally long here. A 5-byte value advances its cursor by 4 + 5 = 9, and the
            // next pass aligns from there.
            pa += detail::VARLEN_LENGTH_SIZE + detail::load_varlen_length(pa);
            pb += detail::VARLEN_LENGTH_SIZE + detail::load_varlen_length(pb);
        }
        if (c != 0) {
            return c;
        }
    }
    // Reached when no element differs, and also when the schema has no fast elements, so all keys
    // are then equal.
    return 0;
}

}  // namespace velmora
