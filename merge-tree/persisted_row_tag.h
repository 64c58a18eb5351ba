// The row id of the engine and the tag of the last row that reached disk: the
// timestamp and row id of the row written last into the newest mem-table whose
// rows are in a segment. A plain value, copied freely between threads. Its byte
// form (24 bytes: timestamp, then the least and the most significant halves of
// the row id, each little-endian) is part of the layout file.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "corvane/common/uuid.h"
#include "corvane/tuple/binary_tuple_format.h"

namespace velmora {

using rowid_t = corvane::uuid;

struct persisted_row_tag {
    static constexpr std::size_t serialized_size = 24;

    tx_timestamp ts = 0;
    rowid_t rowid;

    constexpr persisted_row_tag() = default;
    constexpr persisted_row_tag(tx_timestamp ts, const rowid_t& rowid) : ts(ts), rowid(rowid) {}

    friend constexpr bool operator==(const persisted_row_tag& a, const persisted_row_tag& b) {
        return a.ts == b.ts && a.rowid.get_most_significant_bits() == b.rowid.get_most_significant_bits() &&
               a.rowid.get_least_significant_bits() == b.rowid.get_least_significant_bits();
    }

    // Writes the 24 bytes at `out` and moves `out` past them.
    void serialize_to(std::byte*& out) const {
        using corvane::tuple_format::store_le;
        store_le(out, static_cast<std::uint64_t>(ts), 8);
        store_le(out + 8, static_cast<std::uint64_t>(rowid.get_least_significant_bits()), 8);
        store_le(out + 16, static_cast<std::uint64_t>(rowid.get_most_significant_bits()), 8);
        out += serialized_size;
    }

    // The tag in the 24 bytes at `in`; the caller has checked that they are there.
    static persisted_row_tag deserialize_from(const std::byte* in) {
        using corvane::tuple_format::load_le;
        const auto ts = static_cast<tx_timestamp>(load_le(in, 8));
        const auto least = static_cast<std::int64_t>(load_le(in + 8, 8));
        const auto most = static_cast<std::int64_t>(load_le(in + 16, 8));
        return {ts, rowid_t(most, least)};
    }
};

}  // namespace velmora
