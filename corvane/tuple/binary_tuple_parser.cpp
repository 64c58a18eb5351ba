#include "corvane/tuple/binary_tuple_parser.h"

#include <bit>
#include <limits>
#include <stdexcept>
#include <string>

#include "corvane/tuple/binary_tuple_format.h"

namespace corvane {

using namespace tuple_format;

namespace {

[[noreturn]] void throw_too_short() { throw std::out_of_range("Too short byte buffer"); }
[[noreturn]] void throw_bad_size() { throw std::out_of_range("Bad element size"); }
[[noreturn]] void throw_bad_offset() { throw std::out_of_range("Bad element offset"); }

// A little-endian integer of 1, 2, 4 or 8 bytes (as the length allows), sign-extended.
std::int64_t load_signed(bytes_view bytes, std::size_t max_width) {
    const std::size_t n = bytes.size();
    // has_single_bit() is false for 0, so a NULL element is refused here along with lengths 3, 5,
    // 6 and 7.
    if (n > max_width || !std::has_single_bit(n)) {
        throw_bad_size();
    }
    // A lone byte 0xFE comes back as -2: the shift is 56, and the signed right shift copies the
    // sign bit down.
    return sign_extend(load_le(bytes.data(), n), n);
}

// An offset entry; 8-byte entries must still fit a 32-bit offset.
tuple_size_t load_offset(const std::byte* entry, std::size_t width) {
    const std::uint64_t offset = load_le(entry, width);
    // Without this test the cast would drop the high bits, and an entry of 0x100000005 would pass
    // as offset 5.
    if (offset > std::numeric_limits<tuple_size_t>::max()) {
        throw_bad_offset();
    }
    return static_cast<tuple_size_t>(offset);
}

// Eight bytes of seconds, then four of nanoseconds; the 8-byte form stands for zero nanoseconds.
template <typename T>
T get_seconds_and_nanos(bytes_view bytes) {
    if (bytes.size() != 8 && bytes.size() != 12) {
        throw_bad_size();
    }
    const auto seconds = static_cast<std::int64_t>(load_le(bytes.data(), 8));
    const auto nanos = bytes.size() == 12 ? static_cast<std::int32_t>(load_le(bytes.data() + 8, 4)) : 0;
    return T(seconds, nanos);
}

// The length alone selects the TIME form. It is checked first because time_form_of_size() treats
// every size other than 5 and 6 as milliseconds.
corvane_time time_of(const std::byte* data, std::size_t size) {
    if (size != TIME_MILLIS_SIZE && size != TIME_MICROS_SIZE && size != TIME_NANOS_SIZE) {
        throw_bad_size();
    }
    const auto form = static_cast<tuple_size_t>(size);
    return unpack_time(load_le(data, form), form);
}

}  // namespace

binary_tuple_parser::binary_tuple_parser(tuple_num_t num_elements, bytes_view data)
    : element_count(num_elements) {
    if (num_elements < 0) {
        throw std::out_of_range("Negative element count");
    }
    if (data.size() < HEADER_SIZE) {
        throw_too_short();
    }
    entry_size = tuple_size_t{1} << (static_cast<std::uint8_t>(data[0]) & ENTRY_WIDTH_MASK);
    const std::uint64_t table_end = HEADER_SIZE + std::uint64_t{entry_size} * static_cast<std::uint64_t>(num_elements);
    if (data.size() < table_end) {
        throw_too_short();
    }
    next_entry = data.data() + HEADER_SIZE;
    value_base = data.data() + table_end;
    next_value = value_base;
    // The last end offset is the value area's length: read at its full width, so
    // that an 8-byte entry beyond the data is short data whatever its size.
    const std::uint64_t value_area_size = num_elements == 0 ? 0 : load_le(value_base - entry_size, entry_size);
    if (value_area_size > data.size() - table_end) {
        throw_too_short();
    }
    const std::uint64_t tuple_end = table_end + value_area_size;
    if (tuple_end > std::numeric_limits<tuple_size_t>::max()) {
        throw_bad_offset();
    }
    binary_tuple = data.substr(0, tuple_end);
}

// End offsets 2, 2, 5 yield bytes 0-1, a NULL and bytes 2-4. The cursors move only after the
// checks, so a bad offset leaves the parser where it was.
bytes_view binary_tuple_parser::get_next() {
    if (element_index >= element_count) {
        throw std::out_of_range("No more elements in the tuple");
    }
    const tuple_size_t end = load_offset(next_entry, entry_size);
    const auto begin = static_cast<std::size_t>(next_value - value_base);
    const auto value_area_size = static_cast<std::size_t>(binary_tuple.data() + binary_tuple.size() - value_base);
    // The constructor looked only at the last entry; an earlier one may still run backwards or
    // point past the value area.
    if (end < begin || end > value_area_size) {
        throw_bad_offset();
    }
    next_entry += entry_size;
    ++element_index;
    if (end == begin) {
        return bytes_view();
    }
    const bytes_view value(next_value, end - begin);
    next_value = value_base + end;
    return value;
}

// Just one escape byte is dropped: a lone 0x80 becomes an empty value, and 0x80 0x80 0x01 becomes
// 0x80 0x01. The result still points into the caller's bytes.
bytes_view binary_tuple_parser::get_varlen(bytes_view bytes) {
    if (bytes.empty()) {
        throw_bad_size();
    }
    return bytes.front() == VARLEN_ESCAPE ? bytes_view(bytes.substr(1)) : bytes;
}

bool binary_tuple_parser::get_bool(bytes_view bytes) {
    if (bytes.size() != 1) {
        throw_bad_size();
    }
    return bytes[0] != std::byte{0};
}

std::int8_t binary_tuple_parser::get_int8(bytes_view bytes) {
    if (bytes.size() != 1) {
        throw_bad_size();
    }
    return static_cast<std::int8_t>(bytes[0]);
}

// The integer decoders take each power-of-two length up to their own width, so an INT32 of 5 may
// arrive as a single byte.
std::int16_t binary_tuple_parser::get_int16(bytes_view bytes) {
    return static_cast<std::int16_t>(load_signed(bytes, 2));
}

std::int32_t binary_tuple_parser::get_int32(bytes_view bytes) {
    return static_cast<std::int32_t>(load_signed(bytes, 4));
}

std::int64_t binary_tuple_parser::get_int64(bytes_view bytes) { return load_signed(bytes, 8); }

float binary_tuple_parser::get_float(bytes_view bytes) {
    if (bytes.size() != 4) {
        throw_bad_size();
    }
    return std::bit_cast<float>(static_cast<std::uint32_t>(load_le(bytes.data(), 4)));
}

double binary_tuple_parser::get_double(bytes_view bytes) {
    // A double may be stored as a 4-byte float; widening it back is exact.
    if (bytes.size() == 4) {
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(load_le(bytes.data(), 4))));
    }
    if (bytes.size() != 8) {
        throw_bad_size();
    }
    return std::bit_cast<double>(load_le(bytes.data(), 8));
}

big_integer binary_tuple_parser::get_number(bytes_view bytes) { return big_integer(bytes.data(), bytes.size()); }

big_decimal binary_tuple_parser::get_decimal(bytes_view bytes) {
    if (bytes.size() < 2) {
        throw_bad_size();
    }
    return big_decimal(bytes.data(), bytes.size());
}

// The scale can only grow: a value of scale 2 is rescaled for a requested 4, while a value of
// scale 4 is refused for a requested 2, where digits could be lost.
big_decimal binary_tuple_parser::get_decimal(bytes_view bytes, std::int16_t scale) {
    big_decimal value = get_decimal(bytes);
    if (value.get_scale() > scale) {
        throw std::out_of_range("Invalid scale, expected less than or equal to " + std::to_string(scale) +
                                ", but was " + std::to_string(value.get_scale()));
    }
    if (value.get_scale() != scale) {
        value.set_scale(scale, value);
    }
    return value;
}

uuid binary_tuple_parser::get_uuid(bytes_view bytes) {
    if (bytes.size() != 16) {
        throw_bad_size();
    }
    return uuid(static_cast<std::int64_t>(load_le(bytes.data(), 8)),
                static_cast<std::int64_t>(load_le(bytes.data() + 8, 8)));
}

corvane_date binary_tuple_parser::get_date(bytes_view bytes) {
    if (bytes.size() != DATE_SIZE) {
        throw_bad_size();
    }
    return unpack_date(static_cast<std::uint32_t>(load_le(bytes.data(), DATE_SIZE)));
}

corvane_time binary_tuple_parser::get_time(bytes_view bytes) { return time_of(bytes.data(), bytes.size()); }

// The date takes the first 3 bytes and the rest must be a TIME form, so lengths 7, 8 and 9 pass.
// The first check also keeps the subtraction of DATE_SIZE from wrapping.
corvane_date_time binary_tuple_parser::get_date_time(bytes_view bytes) {
    if (bytes.size() < DATE_SIZE) {
        throw_bad_size();
    }
    const corvane_date date = unpack_date(static_cast<std::uint32_t>(load_le(bytes.data(), DATE_SIZE)));
    return corvane_date_time(date, time_of(bytes.data() + DATE_SIZE, bytes.size() - DATE_SIZE));
}

corvane_timestamp binary_tuple_parser::get_timestamp(bytes_view bytes) {
    return get_seconds_and_nanos<corvane_timestamp>(bytes);
}

corvane_duration binary_tuple_parser::get_duration(bytes_view bytes) {
    return get_seconds_and_nanos<corvane_duration>(bytes);
}

// Three signed fields of equal width, 1, 2 or 4 bytes each. A 6-byte element has width 2 and
// fields at bytes 0, 2 and 4, each sign-extended because a period may be negative.
corvane_period binary_tuple_parser::get_period(bytes_view bytes) {
    if (bytes.size() != 3 && bytes.size() != 6 && bytes.size() != 12) {
        throw_bad_size();
    }
    const std::size_t width = bytes.size() / 3;
    const auto field = [&](std::size_t i) {
        return static_cast<std::int32_t>(sign_extend(load_le(bytes.data() + i * width, width), width));
    };
    return corvane_period(field(0), field(1), field(2));
}

}  // namespace corvane
