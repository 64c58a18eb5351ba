// Fuzz target of the binary tuple reader. Input: one byte n (taken mod 16),
// n bytes of element types (taken mod 20 as type numbers), then the tuple. The
// tuple is opened and every element read and decoded by its type; the only
// exception allowed out of the reader is std::out_of_range, and every element
// view must lie inside the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "common/types.h"
#include "corvane/tuple/binary_tuple_parser.h"

namespace {

using namespace corvane;
using P = binary_tuple_parser;

constexpr std::size_t MAX_ELEMENTS = 16;
constexpr std::uint8_t TYPE_COUNT = 20;

void decode(corvane_type type, bytes_view b) {
    switch (type) {
        case corvane_type::BOOLEAN: P::get_bool(b); break;
        case corvane_type::INT8: P::get_int8(b); break;
        case corvane_type::INT16: P::get_int16(b); break;
        case corvane_type::INT32: P::get_int32(b); break;
        case corvane_type::INT64: P::get_int64(b); break;
        case corvane_type::FLOAT: P::get_float(b); break;
        case corvane_type::DOUBLE: P::get_double(b); break;
        case corvane_type::DECIMAL: P::get_decimal(b); break;
        case corvane_type::DATE: P::get_date(b); break;
        case corvane_type::TIME: P::get_time(b); break;
        case corvane_type::DATETIME: P::get_date_time(b); break;
        case corvane_type::TIMESTAMP: P::get_timestamp(b); break;
        case corvane_type::UUID: P::get_uuid(b); break;
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY: P::get_varlen(b); break;
        case corvane_type::PERIOD: P::get_period(b); break;
        case corvane_type::DURATION: P::get_duration(b); break;
        case corvane_type::NUMBER: P::get_number(b); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(data[0] % MAX_ELEMENTS, size - 1);
    std::vector<corvane_type> types;
    for (std::size_t i = 0; i < n; ++i) {
        types.push_back(static_cast<corvane_type>(data[1 + i] % TYPE_COUNT));
    }
    // A private copy of exactly the tuple's bytes, so that a read past them is caught.
    const std::vector<std::byte> tuple(reinterpret_cast<const std::byte*>(data) + 1 + n,
                                       reinterpret_cast<const std::byte*>(data) + size);
    const std::byte* const begin = tuple.data();
    const std::byte* const end = begin + tuple.size();
    try {
        P parser(static_cast<tuple_num_t>(n), bytes_view(tuple.data(), tuple.size()));
        for (corvane_type type : types) {
            const bytes_view element = parser.get_next();
            if (!element.empty() && (element.data() < begin || element.data() + element.size() > end)) {
                std::abort();
            }
            if (!element.empty()) {
                decode(type, element);
            }
        }
    } catch (const std::out_of_range&) {
    }
    return 0;
}
