// A direct-mapped cache in front of the ordered map of groups, for keys of
// fixed-width columns of at most 16 bytes in all: the group of a recent key is
// found by the key's packed bytes instead of a walk down the tree. A hit needs
// byte-identical values (or NULL in the same columns), which always compare
// equal; values equal only by their order (-0.0 and 0.0) miss and go to the
// map, so the map alone decides which keys are one group. Entries hold map
// iterators: drop the cache before erasing from the map. One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/types.h"
#include "corvane/tuple/binary_tuple_format.h"

namespace velmora::pipeline {

template <typename Iterator>
class group_cache {
public:
    static constexpr std::size_t MAX_KEY_BYTES = 16;
    static constexpr std::size_t MAX_COLUMNS = 32;
    static constexpr std::size_t SLOT_BITS = 10;  // 1024 slots

    // One key column: its position in the rows and the width of its values.
    struct column {
        std::size_t position;
        std::size_t size;
    };

    // A key's values side by side, little-endian, and its NULL columns.
    struct packed_key {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::uint32_t nulls = 0;  // bit i: column i is NULL

        bool operator==(const packed_key&) const = default;
    };

    // A cache for keys of these columns, or nullptr when they do not fit it
    // (a variable-width column, wider keys or more columns).
    static std::unique_ptr<group_cache> make(const std::vector<column>& columns) {
        std::size_t total = 0;
        for (const column& c : columns) {
            if (c.size == 0 || c.size > 8) {
                return nullptr;
            }
            total += c.size;
        }
        if (total > MAX_KEY_BYTES || columns.size() > MAX_COLUMNS) {
            return nullptr;
        }
        return std::unique_ptr<group_cache>(new group_cache(columns));
    }

    // Packs the row's key; false when a value lies past the row or does not
    // have its column's width, so that only the map sees such a row.
    bool pack(const tuple_view& row, packed_key& key) const {
        key = packed_key();
        std::size_t offset = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const column& c = columns[i];
            if (c.position >= row.size()) {
                return false;
            }
            const value_view& value = row[c.position];
            if (!value) {
                key.nulls |= std::uint32_t{1} << i;
            } else if (value->size() != c.size) {
                return false;
            } else {
                put_bytes(key, offset, corvane::tuple_format::load_le(value->data(), c.size));
            }
            offset += c.size;
        }
        return true;
    }

    // The cached group of the key, or nullptr.
    const Iterator* find(const packed_key& key) const {
        const slot& s = slots[index_of(key)];
        return s.used && s.key == key ? &s.group : nullptr;
    }

    void put(const packed_key& key, Iterator group) { slots[index_of(key)] = {true, key, group}; }

private:
    struct slot {
        bool used = false;  // holds a group
        packed_key key;     // the group's key
        Iterator group{};   // the group, valid while the map keeps it
    };

    explicit group_cache(std::vector<column> columns) : columns(std::move(columns)) {}

    // ORs the value's bytes in at byte `offset` of the 16 key bytes.
    static void put_bytes(packed_key& key, std::size_t offset, std::uint64_t value) noexcept {
        if (offset >= 8) {
            key.high |= value << (8 * (offset - 8));
        } else if (offset == 0) {
            key.low |= value;
        } else {
            key.low |= value << (8 * offset);
            key.high |= value >> (8 * (8 - offset));
        }
    }

    // Fibonacci hashing of the key's words folded together: the top bits of
    // the product by 2^64 / golden ratio spread runs of small integers, the
    // usual group values, over distinct slots.
    static std::size_t index_of(const packed_key& key) noexcept {
        const std::uint64_t folded = key.low ^ (key.high * 0xC2B2AE3D27D4EB4FULL) ^ (std::uint64_t{key.nulls} << 40);
        return static_cast<std::size_t>((folded * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS));
    }

    std::vector<column> columns;                            // the key columns in key order
    std::array<slot, std::size_t{1} << SLOT_BITS> slots{};  // by a hash of the key
};

}  // namespace velmora::pipeline
