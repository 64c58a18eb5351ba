#include "storage/tuple_builder.h"

#include <array>
#include <cstdint>
#include <string>

#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/common/small_number.h"
#include "storage/tuple_marshal.h"
#include "utils/exceptions.h"

namespace velmora::storage {

namespace {

namespace small_number = corvane::small_number;

[[noreturn]] void throw_bad_value(corvane_type type, std::size_t size) {
    throw errors::error("Engine value of " + std::to_string(size) + " bytes does not fit type " +
                        std::to_string(static_cast<int>(type)));
}

// unmarshal gets a bare pointer and cannot see the length, so the exact size is checked first; a
// longer value is refused as well as a shorter one.
template <typename T>
T read(corvane_type type, bytes_view value) {
    if (value.size() != ENCODED_SIZE<T>) {
        throw_bad_value(type, value.size());
    }
    return unmarshal<T>(value.data());
}

corvane::big_decimal read_decimal(bytes_view value) {
    // A lower limit only, since a decimal has no fixed size; big_decimal gets the whole view.
    if (value.size() < 2) {
        throw_bad_value(corvane_type::DECIMAL, value.size());
    }
    return corvane::big_decimal(value.data(), value.size());
}

// No size is refused here; all the bytes go to big_integer.
corvane::big_integer read_number(bytes_view value) { return corvane::big_integer(value.data(), value.size()); }

// The binary tuple's DECIMAL of a value that fits 128 bits: the scale (0 for
// zero), then the minimal magnitude; the length written.
std::uint32_t store_small_decimal(const small_number::decimal& value, std::byte* out) {
    const auto scale = static_cast<std::uint16_t>(value.magnitude == 0 ? 0 : value.scale);
    out[0] = static_cast<std::byte>(scale & 0xFF);
    out[1] = static_cast<std::byte>(scale >> 8);
    return 2 + small_number::store(value.magnitude, out + 2);
}

}  // namespace

// The base is initialised before the member, so the count is taken from the parameter, which hides
// the member of that name.
tuple_builder::tuple_builder(const tuple_schema& schema)
    : binary_tuple_builder(static_cast<corvane::tuple_num_t>(schema.num_elements())), schema(schema) {}

void tuple_builder::claim(corvane_type type, bytes_view value) {
    switch (type) {
        case corvane_type::BOOLEAN:
            return claim_bool(read<bool>(type, value));
        case corvane_type::INT8:
            return claim_int8(read<std::int8_t>(type, value));
        case corvane_type::INT16:
            return claim_int16(read<std::int16_t>(type, value));
        case corvane_type::INT32:
            return claim_int32(read<std::int32_t>(type, value));
        case corvane_type::INT64:
            return claim_int64(read<std::int64_t>(type, value));
        case corvane_type::FLOAT:
            return claim_float(read<float>(type, value));
        case corvane_type::DOUBLE:
            return claim_double(read<double>(type, value));
        case corvane_type::DECIMAL:
            if (const auto small = small_number::read_decimal(value.data(), value.size())) {
                return binary_tuple_builder::claim(2 + small_number::byte_size(small->magnitude));
            }
            return claim_number(read_decimal(value));
        case corvane_type::NUMBER:
            if (const auto small = small_number::read(value.data(), value.size())) {
                return binary_tuple_builder::claim(small_number::byte_size(*small));
            }
            return claim_number(read_number(value));
        case corvane_type::DATE:
            return claim_date(read<corvane::corvane_date>(type, value));
        case corvane_type::TIME:
            return claim_time(read<corvane::corvane_time>(type, value));
        case corvane_type::DATETIME:
            return claim_date_time(read<corvane::corvane_date_time>(type, value));
        case corvane_type::TIMESTAMP:
            return claim_timestamp(read<corvane::corvane_timestamp>(type, value));
        case corvane_type::DURATION:
            return claim_duration(read<corvane::corvane_duration>(type, value));
        case corvane_type::UUID:
            return claim_uuid(read<corvane::uuid>(type, value));
        case corvane_type::PERIOD:
            return claim_period(read<corvane::corvane_period>(type, value));
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
            return claim_varlen(value);
        default:
            throw errors::fatal_error("unsupported data type");
    }
}

void tuple_builder::append(corvane_type type, bytes_view value) {
    switch (type) {
        case corvane_type::BOOLEAN:
            return append_bool(read<bool>(type, value));
        case corvane_type::INT8:
            return append_int8(read<std::int8_t>(type, value));
        case corvane_type::INT16:
            return append_int16(read<std::int16_t>(type, value));
        case corvane_type::INT32:
            return append_int32(read<std::int32_t>(type, value));
        case corvane_type::INT64:
            return append_int64(read<std::int64_t>(type, value));
        case corvane_type::FLOAT:
            return append_float(read<float>(type, value));
        case corvane_type::DOUBLE:
            return append_double(read<double>(type, value));
        case corvane_type::DECIMAL:
            if (const auto small = small_number::read_decimal(value.data(), value.size())) {
                std::array<std::byte, 2 + small_number::MAX_SIZE> bytes;
                return append_bytes(bytes_view(bytes.data(), store_small_decimal(*small, bytes.data())));
            }
            return append_number(read_decimal(value));
        case corvane_type::NUMBER:
            if (const auto small = small_number::read(value.data(), value.size())) {
                std::array<std::byte, small_number::MAX_SIZE> bytes;
                return append_bytes(bytes_view(bytes.data(), small_number::store(*small, bytes.data())));
            }
            return append_number(read_number(value));
        case corvane_type::DATE:
            return append_date(read<corvane::corvane_date>(type, value));
        case corvane_type::TIME:
            return append_time(read<corvane::corvane_time>(type, value));
        case corvane_type::DATETIME:
            return append_date_time(read<corvane::corvane_date_time>(type, value));
        case corvane_type::TIMESTAMP:
            return append_timestamp(read<corvane::corvane_timestamp>(type, value));
        case corvane_type::DURATION:
            return append_duration(read<corvane::corvane_duration>(type, value));
        case corvane_type::UUID:
            return append_uuid(read<corvane::uuid>(type, value));
        case corvane_type::PERIOD:
            return append_period(read<corvane::corvane_period>(type, value));
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
            return append_varlen(value);
        default:
            throw errors::fatal_error("unsupported data type");
    }
}

// A longer row is accepted and its extra values are ignored: a schema of 2 elements takes the
// first 2 of 5 values. A shorter one is refused before start(), so the loop cannot index past the
// row.
void tuple_builder::claim_row(const tuple_view& row) {
    if (row.size() < schema.num_elements()) {
        throw errors::error("Row of " + std::to_string(row.size()) + " values for a tuple of " +
                            std::to_string(schema.num_elements()) + " elements");
    }
    start();
    for (column_t i = 0; i < schema.num_elements(); ++i) {
        // A missing value is NULL; a present value of zero bytes is not, and for a string it is
        // claimed as an empty one.
        if (row[i]) {
            claim(schema.get_element_info(i).type, *row[i]);
        } else {
            claim_null();
        }
    }
}

// Does not check the row's size again: it must be given the row that claim_row accepted,
// unchanged, after the layout was made.
void tuple_builder::append_row(const tuple_view& row) {
    for (column_t i = 0; i < schema.num_elements(); ++i) {
        if (row[i]) {
            append(schema.get_element_info(i).type, *row[i]);
        } else {
            append_null();
        }
    }
}

// The order is fixed, because the layout depends on all the claims and the appends fill the space
// it assigned.
const std::vector<std::byte>& tuple_builder::build(const tuple_view& row) {
    claim_row(row);
    layout();
    append_row(row);
    return binary_tuple_builder::build();
}

// Needs the claims of claim_row first. The size comes back either way, and one above `capacity`
// tells the caller that nothing was laid out.
std::size_t tuple_builder_direct::layout(std::byte* dest, std::size_t capacity) noexcept {
    const std::size_t size = tuple_size();
    if (size <= capacity) {
        layout_at(dest);
    }
    return size;
}

// A tuple of 40 bytes with a capacity of 32 returns 40 and leaves `dest` unwritten, so the caller
// can retry with a larger buffer; a capacity of exactly 40 is enough.
std::size_t tuple_builder_direct::build(const tuple_view& row, std::byte* dest, std::size_t capacity) {
    claim_row(row);
    const std::size_t size = layout(dest, capacity);
    // The same test as in layout, so values are appended only where a layout was made.
    if (size <= capacity) {
        append_row(row);
    }
    return size;
}

}  // namespace velmora::storage
