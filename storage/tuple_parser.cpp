#include "storage/tuple_parser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "common/material_tuple_cursor.h"
#include "corvane/tuple/binary_tuple_format.h"
#include "storage/tuple_marshal.h"
#include "utils/exceptions.h"

namespace velmora::storage {

using corvane::binary_tuple_parser;
namespace tf = corvane::tuple_format;

namespace {

// A start address one below a multiple of 8 needs the most padding before the
// first aligned elements; the slack covers the rest of any other start.
constexpr std::uintptr_t WORST_START = 7;
constexpr tuple_size_t WORST_SLACK = 15;
// The longest engine value of a fixed-size type (UUID).
constexpr std::size_t MAX_FIXED_SIZE = 16;

// The engine value of a variable-length element: the escape byte dropped for
// the byte types, DECIMAL and NUMBER bytes as they are.
bytes_view varlen_value(const tuple_schema::element_info& info, bytes_view element) {
    return info.empty_enabled ? binary_tuple_parser::get_varlen(element) : element;
}

// Must be asked of the raw element, before varlen_value: an empty string still has its escape byte
// there, and would pass for NULL once it is dropped.
bool is_null(bytes_view element) noexcept { return element.empty(); }

bool is_time_size(std::size_t size) noexcept {
    return size == tf::TIME_MILLIS_SIZE || size == tf::TIME_MICROS_SIZE || size == tf::TIME_NANOS_SIZE;
}

// The engine's 6-byte TIME of a binary form of `size` bytes, bit for bit: going
// through the value structure costs several times the conversion itself.
void store_time(const std::byte* element, std::size_t size, std::byte* out) noexcept {
    const auto form = static_cast<tuple_size_t>(size);
    tf::store_le(out, tf::repack_time(tf::load_le(element, form), form), tf::TIME_NANOS_SIZE);
}

[[noreturn]] void refuse(const tuple_schema::element_info& info, const std::string& what) {
    throw errors::error("Column " + info.name + ": " + what);
}

// Refuses a non-NULL element that nothing could read back once stored: every
// later read, scan, aggregate or key comparison of the row would fail on it.
void check_element(const tuple_schema::element_info& info, bytes_view element) {
    if (is_null(element)) {
        return;
    }
    const auto size = [&] { return std::to_string(element.size()); };
    switch (info.type) {
        case corvane_type::NIL:
            refuse(info, "a NIL column holds only NULL, not a value of " + size() + " bytes");
        case corvane_type::NUMBER:
            if (element.size() > corvane::big_integer::MAX_BYTE_SIZE) {
                refuse(info, "NUMBER value of " + size() + " bytes is longer than the " +
                                 std::to_string(corvane::big_integer::MAX_BYTE_SIZE) + " bytes of the largest number");
            }
            return;
        case corvane_type::DECIMAL:
            if (element.size() < 2) {
                refuse(info, "DECIMAL value of " + size() + " bytes lacks its two scale bytes");
            }
            if (element.size() > corvane::big_decimal::MAX_BYTE_SIZE) {
                refuse(info, "DECIMAL value of " + size() + " bytes is longer than the " +
                                 std::to_string(corvane::big_decimal::MAX_BYTE_SIZE) + " bytes of the largest decimal");
            }
            return;
        default:
            if (info.size != 0 && !tuple_parser::accepts_fixed_size(info.type, element.size())) {
                // The conversion itself refuses it, with its own error ("Bad element size").
                std::array<std::byte, MAX_FIXED_SIZE> scratch;
                tuple_parser::store_fixed_size(info.type, element, scratch.data());
            }
            return;
    }
}

[[noreturn]] void refuse_index(column_t e, column_t index, std::size_t count) {
    throw errors::error("Material element " + std::to_string(e) + " names binary tuple element " +
                        std::to_string(index) + " of " + std::to_string(count));
}

[[noreturn]] void refuse_type(column_t e) {
    throw errors::fatal_error("Material element " + std::to_string(e) + " does not match the tuple schema");
}

[[noreturn]] void refuse_null_key(column_t e) {
    throw errors::error("NULL value of key element " + std::to_string(e));
}

// The checked binary element of a material element, and its tuple schema element.
struct source {
    bytes_view value;
    const tuple_schema::element_info* info;
};

// The lookups of one pass over a material schema's elements, read once: the
// pass writes through byte pointers, after which every vector's storage would
// otherwise be loaded again for the next element.
class element_lookup {
public:
    element_lookup(const material_tuple_schema& ms, const tuple_schema& schema,
                   const tuple_parser::binary_tuple_view& values) noexcept
        : count(ms.num_elements()),
          num_fast(ms.num_fast_elements()),
          material(count == 0 ? nullptr : &ms.get_element_info(0)),
          binary(schema.num_elements() == 0 ? nullptr : &schema.get_element_info(0)),
          binary_count(schema.num_elements()),
          values(values.data()),
          value_count(values.size()) {}

    column_t size() const noexcept { return count; }
    const material_tuple_schema::element_info& info(column_t e) const noexcept { return material[e]; }

    // Refuses an element that names no value or a value of another type, and a NULL key element.
    source operator()(column_t e) const {
        const material_tuple_schema::element_info& element = material[e];
        const column_t index = element.binary_tuple_index;
        if (index >= value_count || index >= binary_count) {
            refuse_index(e, index, value_count);
        }
        const tuple_schema::element_info& info = binary[index];
        if (info.type != element.type) {
            refuse_type(e);
        }
        const bytes_view value = values[index];
        if (is_null(value) && e < num_fast) {
            refuse_null_key(e);
        }
        return source{value, &info};
    }

private:
    column_t count;                                    // material elements
    column_t num_fast;                                 // leading key elements
    const material_tuple_schema::element_info* material;
    const tuple_schema::element_info* binary;
    column_t binary_count;                             // tuple schema elements
    const bytes_view* values;
    std::size_t value_count;
};

}  // namespace

tuple_parser::tuple_parser(const tuple_schema& schema, bytes_view data)
    : binary_tuple_parser(static_cast<corvane::tuple_num_t>(schema.num_elements()), data), schema(schema) {}

tuple_parser::binary_tuple_view tuple_parser::parse() {
    binary_tuple_view values;
    parse(values);
    return values;
}

void tuple_parser::parse(binary_tuple_view& values) {
    values.clear();
    values.reserve(static_cast<std::size_t>(num_elements() - num_parsed_elements()));
    while (num_parsed_elements() < num_elements()) {
        const auto index = static_cast<column_t>(num_parsed_elements());
        const bytes_view element = get_next();
        check_element(schema.get_element_info(index), element);
        values.push_back(element);
    }
}

void tuple_parser::check_key_count(const material_tuple_schema& ms, const binary_tuple_view& values) const {
    if (values.size() < ms.num_fast_elements()) {
        throw errors::error("missing pkey columns");
    }
}

tuple_size_t tuple_parser::material_size_from(std::uintptr_t start, const material_tuple_schema& ms,
                                              const binary_tuple_view& values) const {
    check_key_count(ms, values);
    const element_lookup lookup(ms, schema, values);
    std::uintptr_t position = start;
    for (column_t e = 0; e < lookup.size(); ++e) {
        const source src = lookup(e);
        if (is_null(src.value)) {
            continue;
        }
        const auto& info = lookup.info(e);
        position = (position + info.mask) & ~std::uintptr_t{info.mask};
        position += info.size != 0 ? info.size
                                   : velmora::detail::VARLEN_LENGTH_SIZE + varlen_value(*src.info, src.value).size();
    }
    const std::uintptr_t size = position - start;
    if (size > std::numeric_limits<tuple_size_t>::max() - WORST_SLACK) {
        throw errors::error("Material tuple of " + std::to_string(size) + " bytes is too large");
    }
    return static_cast<tuple_size_t>(size);
}

tuple_size_t tuple_parser::get_material_size(const material_tuple_schema& ms, const binary_tuple_view& values) const {
    return material_size_from(WORST_START, ms, values) + WORST_SLACK;
}

tuple_size_t tuple_parser::get_material_size(std::byte* storage, const material_tuple_schema& ms,
                                             const binary_tuple_view& values) const {
    return material_size_from(reinterpret_cast<std::uintptr_t>(storage), ms, values);
}

void tuple_parser::make_material_tuple(material_tuple_builder& builder, const material_tuple_schema& ms,
                                       const binary_tuple_view& values) const {
    check_key_count(ms, values);
    builder.allocate(ms);
    material_tuple_cursor& cursor = builder.get_cursor();
    const element_lookup lookup(ms, schema, values);
    try {
        for (column_t e = 0; e < lookup.size(); ++e) {
            const source src = lookup(e);
            if (is_null(src.value)) {
                continue;
            }
            const auto& info = lookup.info(e);
            std::byte* p = cursor.start_element(info);
            if (info.size != 0) {
                store_fixed_size(info.type, src.value, p);
                cursor.finish_element(info);
            } else {
                const bytes_view bytes = varlen_value(*src.info, src.value);
                const auto n = static_cast<tuple_size_t>(bytes.size());
                cursor.store_varlen_size(n);
                if (n != 0) {
                    std::memcpy(cursor.varlen_data(), bytes.data(), n);
                }
                cursor.finish_element(n);
            }
            builder.assign(e, p);
        }
    } catch (...) {
        builder.steal_tuple();
        throw;
    }
}

// Accepts fewer values than the schema has elements and counts just those. An INT64 sent as 1 byte
// and a string of 3 characters plus its escape byte give 8 + 3 = 11.
tuple_size_t tuple_parser::get_normalized_size(const binary_tuple_view& values) const {
    if (values.size() > schema.num_elements()) {
        throw errors::error("More values than the tuple schema has elements");
    }
    // Counted wide: short binary forms widen (a 1-byte INT64 takes 8), so a
    // large tuple's engine values need not fit 32 bits.
    std::uint64_t size = 0;
    for (column_t i = 0; i < values.size(); ++i) {
        const tuple_schema::element_info& info = schema.get_element_info(i);
        if (!is_null(values[i])) {
            size += info.size != 0 ? info.size : varlen_value(info, values[i]).size();
        }
    }
    if (size > std::numeric_limits<tuple_size_t>::max()) {
        throw errors::error("Normalized tuple of " + std::to_string(size) + " bytes is too large");
    }
    return static_cast<tuple_size_t>(size);
}

// The storage must hold get_normalized_size bytes and outlive the returned row, whose views point
// into it.
tuple_view tuple_parser::make_normalized_tuple(std::byte* storage, const binary_tuple_view& values) const {
    if (values.size() > schema.num_elements()) {
        throw errors::error("More values than the tuple schema has elements");
    }
    tuple_view row;
    row.reserve(values.size());
    for (column_t i = 0; i < values.size(); ++i) {
        const tuple_schema::element_info& info = schema.get_element_info(i);
        if (is_null(values[i])) {
            row.emplace_back();
        } else if (info.size != 0) {
            store_fixed_size(info.type, values[i], storage);
            row.emplace_back(bytes_view(storage, info.size));
            storage += info.size;
        } else {
            const bytes_view bytes = varlen_value(info, values[i]);
            if (!bytes.empty()) {
                std::memcpy(storage, bytes.data(), bytes.size());
            }
            // An empty value becomes an engaged view of length zero, which keeps it apart from
            // NULL. The storage pointer then stays put, so the next value starts at the same
            // address.
            row.emplace_back(bytes_view(storage, bytes.size()));
            storage += bytes.size();
        }
    }
    return row;
}

bool tuple_parser::accepts_fixed_size(corvane_type type, std::size_t size) noexcept {
    // Bit n set: the decoder that store_fixed_size uses for the type takes n bytes.
    const auto lengths = [](std::initializer_list<unsigned> sizes) {
        std::uint32_t bits = 0;
        for (const unsigned n : sizes) {
            bits |= 1U << n;
        }
        return bits;
    };
    std::uint32_t taken = 0;
    switch (type) {
        case corvane_type::BOOLEAN:
        case corvane_type::INT8: taken = lengths({1}); break;
        case corvane_type::INT16: taken = lengths({1, 2}); break;
        case corvane_type::INT32: taken = lengths({1, 2, 4}); break;
        case corvane_type::INT64: taken = lengths({1, 2, 4, 8}); break;
        case corvane_type::FLOAT: taken = lengths({4}); break;
        case corvane_type::DOUBLE: taken = lengths({4, 8}); break;
        case corvane_type::DATE: taken = lengths({3}); break;
        case corvane_type::TIME: taken = lengths({4, 5, 6}); break;
        case corvane_type::DATETIME: taken = lengths({7, 8, 9}); break;
        case corvane_type::TIMESTAMP:
        case corvane_type::DURATION: taken = lengths({8, 12}); break;
        case corvane_type::UUID: taken = lengths({16}); break;
        case corvane_type::PERIOD: taken = lengths({3, 6, 12}); break;
        default: return false;
    }
    return size < 32 && ((taken >> size) & 1U) != 0;
}

void tuple_parser::store_fixed_size(corvane_type type, bytes_view element, std::byte* out) {
    switch (type) {
        case corvane_type::BOOLEAN:
            return marshal(out, binary_tuple_parser::get_bool(element));
        case corvane_type::INT8:
            return marshal(out, binary_tuple_parser::get_int8(element));
        case corvane_type::INT16:
            return marshal(out, binary_tuple_parser::get_int16(element));
        case corvane_type::INT32:
            return marshal(out, binary_tuple_parser::get_int32(element));
        case corvane_type::INT64:
            return marshal(out, binary_tuple_parser::get_int64(element));
        case corvane_type::FLOAT:
            return marshal(out, binary_tuple_parser::get_float(element));
        case corvane_type::DOUBLE:
            return marshal(out, binary_tuple_parser::get_double(element));
        // DATE, TIME and DATETIME go bit for bit; at any other length the
        // decoder gives its refusal.
        case corvane_type::DATE:
            if (element.size() == tf::DATE_SIZE) {
                // Every bit of the packed date is a field, which packing again keeps.
                std::memcpy(out, element.data(), tf::DATE_SIZE);
                return;
            }
            return marshal(out, binary_tuple_parser::get_date(element));
        case corvane_type::TIME:
            if (is_time_size(element.size())) {
                return store_time(element.data(), element.size(), out);
            }
            return marshal(out, binary_tuple_parser::get_time(element));
        case corvane_type::DATETIME:
            if (element.size() > tf::DATE_SIZE && is_time_size(element.size() - tf::DATE_SIZE)) {
                std::memcpy(out, element.data(), tf::DATE_SIZE);
                return store_time(element.data() + tf::DATE_SIZE, element.size() - tf::DATE_SIZE, out + tf::DATE_SIZE);
            }
            return marshal(out, binary_tuple_parser::get_date_time(element));
        case corvane_type::TIMESTAMP:
            return marshal(out, binary_tuple_parser::get_timestamp(element));
        case corvane_type::DURATION:
            return marshal(out, binary_tuple_parser::get_duration(element));
        case corvane_type::UUID:
            return marshal(out, binary_tuple_parser::get_uuid(element));
        case corvane_type::PERIOD:
            return marshal(out, binary_tuple_parser::get_period(element));
        default:
            throw errors::fatal_error("unsupported data type");
    }
}

}  // namespace velmora::storage
