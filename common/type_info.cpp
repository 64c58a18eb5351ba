/*
 * Maps a value type to its sizes, alignment and empty-value rule through one constant table
 * indexed by the type's number. The static assertions hold the temporal and UUID structures to the
 * sizes and alignments written here, so a structure whose layout changes stops the build.
 */
#include "common/type_info.h"

#include <array>
#include <cstdint>
#include <string>

#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"
#include "utils/exceptions.h"

namespace velmora {

namespace {

// NUMBER has to stay the last type with a row; UNDEFINED, one higher, is left out of the count.
constexpr std::size_t TYPE_COUNT = static_cast<std::size_t>(corvane_type::NUMBER) + 1;

// The in-memory sizes and alignments below are those of the value structures.
template <typename T>
constexpr bool fast_layout_is(tuple_size_t size, tuple_size_t alignment) {
    return sizeof(T) == size && alignof(T) == alignment;
}
static_assert(fast_layout_is<corvane::corvane_date>(8, 4));
static_assert(fast_layout_is<corvane::corvane_time>(8, 4));
static_assert(fast_layout_is<corvane::corvane_date_time>(16, 4));
static_assert(fast_layout_is<corvane::corvane_timestamp>(16, 8));
static_assert(fast_layout_is<corvane::uuid>(16, 8));
static_assert(fast_layout_is<corvane::corvane_period>(12, 4));
static_assert(fast_layout_is<corvane::corvane_duration>(16, 8));

}  // namespace

const corvane_type_info& corvane_type_info::get(corvane_type type) {
    // The row position is the enumeration value, so rows must keep the enumeration's order; the
    // trailing names are not checked by the compiler.
    static constexpr std::array<corvane_type_info, TYPE_COUNT> TABLE{{
        {0, 0, 0, false},    // NIL
        {1, 1, 1, false},    // BOOLEAN
        {1, 1, 1, false},    // INT8
        {2, 2, 2, false},    // INT16
        {4, 4, 4, false},    // INT32
        {8, 8, 8, false},    // INT64
        {4, 4, 4, false},    // FLOAT
        {8, 8, 8, false},    // DOUBLE
        {0, 0, 0, false},    // DECIMAL
        {3, 8, 4, false},    // DATE
        {6, 8, 4, false},    // TIME
        {9, 16, 4, false},   // DATETIME
        {12, 16, 8, false},  // TIMESTAMP
        {16, 16, 8, false},  // UUID
        {0, 0, 0, true},     // BITMASK
        {0, 0, 0, true},     // STRING
        {0, 0, 0, true},     // BYTE_ARRAY
        {12, 12, 4, false},  // PERIOD
        {12, 16, 8, false},  // DURATION
        {0, 0, 0, false},    // NUMBER
    }};
    const auto number = static_cast<std::int32_t>(type);
    // The last valid number is 19, so UNDEFINED (20) throws here instead of reading past the
    // table.
    if (number < 0 || static_cast<std::size_t>(number) >= TYPE_COUNT) {
        throw errors::fatal_error("Unsupported data type " + std::to_string(number));
    }
    return TABLE[static_cast<std::size_t>(number)];
}

}  // namespace velmora
