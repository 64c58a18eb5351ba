// corvane::binary_tuple_builder writes binary tuples, the row format exchanged
// with Java, in two passes: claims sum the value sizes, layout() sizes the tuple
// and picks the offset width, appends write the bytes. Both passes must see the
// same elements in the same order; only the value-area total is checked. One
// builder is reused for many tuples by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/types.h"
#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/common/temporal.h"
#include "corvane/common/uuid.h"
#include "corvane/tuple/binary_tuple_format.h"

namespace corvane {

class binary_tuple_builder {
public:
    explicit binary_tuple_builder(tuple_num_t element_count);

    binary_tuple_builder(const binary_tuple_builder&) = delete;
    binary_tuple_builder& operator=(const binary_tuple_builder&) = delete;

    // Sizes of the appended values.
    static constexpr tuple_size_t gauge_bool() noexcept { return 1; }
    static constexpr tuple_size_t gauge_int8() noexcept { return 1; }
    static tuple_size_t gauge_int16(std::int16_t value) noexcept;
    static tuple_size_t gauge_int32(std::int32_t value) noexcept;
    static tuple_size_t gauge_int64(std::int64_t value) noexcept;
    static constexpr tuple_size_t gauge_float() noexcept { return 4; }
    static tuple_size_t gauge_double(double value) noexcept;
    static tuple_size_t gauge_number(const big_integer& value) noexcept;
    static tuple_size_t gauge_number(const big_decimal& value) noexcept;
    static constexpr tuple_size_t gauge_uuid() noexcept { return 16; }
    static constexpr tuple_size_t gauge_date() noexcept { return 3; }
    static tuple_size_t gauge_time(const corvane_time& value) noexcept;
    static tuple_size_t gauge_date_time(const corvane_date_time& value) noexcept;
    static tuple_size_t gauge_timestamp(const corvane_timestamp& value) noexcept;
    static tuple_size_t gauge_duration(const corvane_duration& value) noexcept;
    static tuple_size_t gauge_period(const corvane_period& value) noexcept;
    // With the escape: empty values and values starting with 0x80 take one more
    // byte. For values below 4 GiB; claim_varlen refuses longer ones.
    static tuple_size_t gauge_varlen(bytes_view value) noexcept;

    void start() noexcept;

    void claim_null() noexcept { ++element_index; }
    void claim_varlen(bytes_view value);
    void claim_bool(bool) { claim(gauge_bool()); }
    void claim_int8(std::int8_t) { claim(gauge_int8()); }
    void claim_int16(std::int16_t value) { claim(gauge_int16(value)); }
    void claim_int32(std::int32_t value) { claim(gauge_int32(value)); }
    void claim_int64(std::int64_t value) { claim(gauge_int64(value)); }
    void claim_float(float) { claim(gauge_float()); }
    void claim_double(double value) { claim(gauge_double(value)); }
    void claim_number(const big_integer& value) { claim(gauge_number(value)); }
    void claim_number(const big_decimal& value) { claim(gauge_number(value)); }
    void claim_uuid(const uuid&) { claim(gauge_uuid()); }
    void claim_date(const corvane_date&) { claim(gauge_date()); }
    void claim_time(const corvane_time& value) { claim(gauge_time(value)); }
    void claim_date_time(const corvane_date_time& value) { claim(gauge_date_time(value)); }
    void claim_timestamp(const corvane_timestamp& value) { claim(gauge_timestamp(value)); }
    void claim_period(const corvane_period& value) { claim(gauge_period(value)); }
    void claim_duration(const corvane_duration& value) { claim(gauge_duration(value)); }

    // Sizes the tuple (new bytes zero), writes the header and starts the append pass.
    void layout();

    void append_null() noexcept { finish_element(); }
    void append_varlen(bytes_view value) noexcept;
    void append_bool(bool value) noexcept;
    void append_int8(std::int8_t value) noexcept;
    void append_int16(std::int16_t value) noexcept;
    void append_int32(std::int32_t value) noexcept;
    void append_int64(std::int64_t value) noexcept;
    void append_int8_ptr(const std::int8_t* value) noexcept { append_int8(*value); }
    void append_int16_ptr(const std::int16_t* value) noexcept { append_int16(*value); }
    void append_int32_ptr(const std::int32_t* value) noexcept { append_int32(*value); }
    void append_int64_ptr(const std::int64_t* value) noexcept { append_int64(*value); }
    void append_float(float value) noexcept;
    void append_double(double value) noexcept;
    void append_number(const big_integer& value);
    void append_number(const big_decimal& value);
    void append_uuid(const uuid& value) noexcept;
    void append_date(const corvane_date& value) noexcept;
    void append_time(const corvane_time& value) noexcept;
    void append_date_time(const corvane_date_time& value) noexcept;
    void append_timestamp(const corvane_timestamp& value) noexcept;
    void append_period(const corvane_period& value) noexcept;
    void append_duration(const corvane_duration& value) noexcept;
    // The bytes unchanged, without the escape.
    void append_bytes(bytes_view bytes) noexcept;

    // The finished tuple, valid until the next layout().
    const std::vector<std::byte>& build() const noexcept { return binary_tuple; }

protected:
    // Counts one claimed element of `size` bytes; std::length_error when the
    // value area would exceed what a 32-bit offset can address.
    void claim(tuple_size_t size) {
        if (size > MAX_VALUE_AREA - value_area_size) {
            throw_value_area_too_large();
        }
        value_area_size += size;
        ++element_index;
    }
    // 1 + element_count * entry width + value_area_size, for the claims so far.
    std::size_t tuple_size() const noexcept;
    // Writes the header at `dest` and points the append pass at the memory
    // after it, which must hold tuple_size() bytes.
    void layout_at(std::byte* dest) noexcept;
    // Writes the current end offset into the next entry and counts the element.
    void finish_element() noexcept {
        tuple_format::store_le(next_entry, static_cast<std::uint64_t>(next_value - value_base), entry_size);
        next_entry += entry_size;
        ++element_index;
    }
    // Writes `width` little-endian bytes of `value` at next_value.
    void append_le(std::uint64_t value, std::size_t width) noexcept {
        tuple_format::store_le(next_value, value, width);
        next_value += width;
    }
    [[noreturn]] static void throw_value_area_too_large();

    static constexpr tuple_size_t MAX_VALUE_AREA = std::numeric_limits<tuple_size_t>::max();

    tuple_num_t element_count;         // fixed at construction
    tuple_num_t element_index{0};      // elements claimed or appended in this pass
    tuple_size_t value_area_size{0};   // sum of the claims
    tuple_size_t entry_size{0};        // width of one offset entry
    std::byte* next_entry{nullptr};    // where the next offset entry goes
    std::byte* value_base{nullptr};    // start of the value area
    std::byte* next_value{nullptr};    // where the next value goes
    std::vector<std::byte> binary_tuple;  // receives the tuple
};

}  // namespace corvane
