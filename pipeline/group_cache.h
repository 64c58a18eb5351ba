// A direct-mapped cache in front of the ordered map of groups, for the common
// key of one column whose values are 1 to 8 bytes wide: the group of a recent
// key value is found by its bytes instead of a walk down the tree. A hit needs
// byte-identical values, which always compare equal; values equal only by
// their order (-0.0 and 0.0) miss and go to the map, so the map alone decides
// which values are one group. Entries hold map iterators: drop the cache before
// erasing from the map. One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "corvane/tuple/binary_tuple_format.h"

namespace velmora::pipeline {

template <typename Iterator>
class group_cache {
public:
    static constexpr std::size_t SLOT_BITS = 10;  // 1024 slots
    static constexpr std::size_t MAX_VALUE_SIZE = 8;

    // For key values of `value_size` bytes, from 1 to MAX_VALUE_SIZE.
    explicit group_cache(std::size_t value_size) : value_size(value_size) {}

    // The cached group of the key value, or nullptr.
    const Iterator* find(const value_view& value) const {
        if (!value) {
            return null_cached ? &null_group : nullptr;
        }
        if (value->size() != value_size) {
            return nullptr;
        }
        const std::uint64_t word = corvane::tuple_format::load_le(value->data(), value_size);
        const slot& s = slots[index_of(word)];
        return s.used && s.word == word ? &s.group : nullptr;
    }

    void put(const value_view& value, Iterator group) {
        if (!value) {
            null_cached = true;
            null_group = group;
        } else if (value->size() == value_size) {
            const std::uint64_t word = corvane::tuple_format::load_le(value->data(), value_size);
            slots[index_of(word)] = {true, word, group};
        }
    }

private:
    struct slot {
        bool used = false;       // holds a group
        std::uint64_t word = 0;  // the key value's bytes, little-endian
        Iterator group{};        // its group, valid while the map keeps it
    };

    static std::size_t index_of(std::uint64_t word) noexcept {
        return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS));
    }

    std::size_t value_size;                      // bytes of every cached key value
    std::array<slot, std::size_t{1} << SLOT_BITS> slots{};
    bool null_cached = false;                    // null_group holds the group of the NULL key
    Iterator null_group{};
};

}  // namespace velmora::pipeline
