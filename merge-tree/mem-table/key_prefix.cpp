#include "merge-tree/mem-table/key_prefix.h"

#include <algorithm>

#include "common/material_tuple.h"
#include "storage/tuple_marshal.h"

namespace velmora::merge_tree::mem_table {

namespace {

constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;

template <typename T>
std::uint64_t signed_prefix(const std::byte* p) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(storage::unmarshal<T>(p))) ^ SIGN;
}

// The first 8 bytes, big-endian, zero-padded: bytewise order with the shorter
// value first, as the byte types compare.
std::uint64_t bytes_prefix(const std::byte* element) noexcept {
    const std::size_t n = std::min<std::size_t>(detail::load_varlen_length(element), 8);
    const std::byte* data = element + detail::VARLEN_LENGTH_SIZE;
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        prefix = prefix << 8 | (i < n ? static_cast<std::uint8_t>(data[i]) : 0u);
    }
    return prefix;
}

}  // namespace

std::uint64_t key_prefix(const material_tuple_schema& schema, const std::byte* first) noexcept {
    if (schema.num_fast_elements() == 0) {
        return 0;
    }
    switch (schema.get_element_type(0)) {
        case corvane_type::INT8:
            return signed_prefix<std::int8_t>(first);
        case corvane_type::INT16:
            return signed_prefix<std::int16_t>(first);
        case corvane_type::INT32:
            return signed_prefix<std::int32_t>(first);
        case corvane_type::INT64:
            return signed_prefix<std::int64_t>(first);
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
        case corvane_type::BITMASK:
            return bytes_prefix(first);
        default:
            return 0;
    }
}

}  // namespace velmora::merge_tree::mem_table
