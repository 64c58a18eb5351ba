#include "benchmark/generator/table_generator.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "corvane/common/big_decimal.h"
#include "corvane/common/big_integer.h"
#include "corvane/tuple/binary_tuple_format.h"
#include "utils/exceptions.h"

namespace velmora {

namespace {

// The column types by (i * i) mod 18 of the value column's position i.
constexpr std::array<corvane_type, 18> TYPE_CYCLE = {
    corvane_type::BOOLEAN, corvane_type::INT8,     corvane_type::INT16,      corvane_type::INT32,
    corvane_type::INT64,   corvane_type::FLOAT,    corvane_type::DOUBLE,     corvane_type::DATE,
    corvane_type::TIME,    corvane_type::DATETIME, corvane_type::TIMESTAMP,  corvane_type::UUID,
    corvane_type::STRING,  corvane_type::BYTE_ARRAY, corvane_type::PERIOD,   corvane_type::DURATION,
    corvane_type::NUMBER,  corvane_type::DECIMAL,
};

// Little-endian fields written one after another into a value of known size.
class value_writer {
public:
    explicit value_writer(std::size_t size) : bytes(size) {}

    value_writer& put(uint64_t value, std::size_t width) {
        corvane::tuple_format::store_le(bytes.data() + used, value, width);
        used += width;
        return *this;
    }

    std::vector<std::byte> done() { return std::move(bytes); }

private:
    std::vector<std::byte> bytes;
    std::size_t used = 0;
};

std::vector<std::byte> le_value(uint64_t value, std::size_t width) {
    return value_writer(width).put(value, width).done();
}

// Day x mod 31 + 1, month x mod 12 + 1, the year field the low 15 bits of x.
uint64_t date_bits(uint64_t x) { return (x << 9) + (x % 12 + 1) * 32 + (x % 31 + 1); }

// Hour x mod 24, minute and second x mod 60, nanoseconds x mod 1000000.
uint64_t time_bits(uint64_t x) {
    const uint64_t sixty = x % 60;
    return x % 1000000 + (sixty << 30) + (sixty << 36) + ((x % 24) << 42);
}

// The rows must not depend on whether the compiler fuses a multiply and an add
// (this file is built with contraction off), so the one fusion the values call
// for is std::fma, rounded once on every machine.
float float_value(uint64_t x) {
    return static_cast<float>(
        std::fma(static_cast<double>(x), std::numbers::e, static_cast<double>(x % 7) * std::numbers::pi));
}

double double_value(uint64_t x) {
    return std::fma(static_cast<double>(x), std::numbers::pi, static_cast<double>(x % 42) * -std::numbers::e);
}

schema::descriptor make_schema(uint64_t columns) {
    // A binary tuple counts its elements in a signed 32-bit number.
    if (columns >= static_cast<uint64_t>(std::numeric_limits<corvane::tuple_num_t>::max())) {
        throw errors::error(fmt::format("A table of {} value columns is too wide", columns));
    }
    std::vector<schema::column_descriptor> descriptors;
    descriptors.reserve(columns + 1);
    descriptors.emplace_back("key", corvane_type::INT64, false);
    for (uint64_t i = 0; i < columns; ++i) {
        descriptors.emplace_back(fmt::format("field{}", i), TYPE_CYCLE[(i * i) % TYPE_CYCLE.size()], i % 2 == 1);
    }
    std::vector<uint32_t> column_to_pkey(columns + 1, NO_COLUMN);
    column_to_pkey[0] = 0;
    return schema::descriptor(std::move(descriptors), std::move(column_to_pkey));
}

}  // namespace

std::string value_generator::get_string(uint64_t x) {
    static constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    return std::string(x % 1024, alphabet[(x * x) % alphabet.size()]);
}

void value_generator::append(tuple_assembler& assembler, corvane_type type, uint64_t x) {
    if (assembler.next_type() != type) {
        throw errors::error(fmt::format("Value of type {} generated for a column of type {}", static_cast<int>(type),
                                        static_cast<int>(assembler.next_type())));
    }
    switch (type) {
        case corvane_type::BOOLEAN:
            return assembler.append(le_value(x % 2, 1));
        case corvane_type::INT8:
            return assembler.append(le_value(x % 255, 1));
        case corvane_type::INT16:
            return assembler.append(le_value(x % 65535, 2));
        case corvane_type::INT32:
            return assembler.append(le_value(x % 4294967295U, 4));
        case corvane_type::INT64:
            return assembler.append(le_value(x % std::numeric_limits<uint64_t>::max(), 8));
        case corvane_type::FLOAT:
            return assembler.append(float_value(x));
        case corvane_type::DOUBLE:
            return assembler.append(double_value(x));
        case corvane_type::DECIMAL:
            return assembler.append(
                corvane::big_decimal(corvane::big_integer(static_cast<int64_t>(x)), static_cast<int16_t>(x % 10)));
        case corvane_type::DATE:
            return assembler.append(le_value(date_bits(x), 3));
        case corvane_type::TIME:
            return assembler.append(le_value(time_bits(x), 6));
        case corvane_type::DATETIME:
            return assembler.append(value_writer(9).put(date_bits(x), 3).put(time_bits(x), 6).done());
        case corvane_type::TIMESTAMP:
        case corvane_type::DURATION:
            return assembler.append(value_writer(12).put(x, 8).put(x % 1000000, 4).done());
        case corvane_type::UUID:
            return assembler.append(value_writer(16).put(x * x, 8).put(x * x * x, 8).done());
        case corvane_type::STRING:
            return assembler.append(corvane::bytes_view(get_string(x)));
        case corvane_type::BYTE_ARRAY:
            return assembler.append(std::vector<std::byte>(x % 1024, static_cast<std::byte>((x * x) % 255)));
        case corvane_type::PERIOD:
            return assembler.append(value_writer(12).put(x % 1000000, 4).put(x % 12, 4).put(x % 31, 4).done());
        case corvane_type::NUMBER:
            return assembler.append(corvane::big_integer(static_cast<int64_t>(x)));
        default:
            return assembler.append_null();
    }
}

table_generator::table_generator(uint64_t columns) : schema(make_schema(columns)), assembler(schema) {}

std::vector<std::byte> table_generator::operator()(uint64_t x) {
    assembler.start();
    assembler.append(le_value(x, 8));
    for (column_t j = 1; j < schema.num_columns(); ++j) {
        value_generator::append(assembler, schema.get_column_type(j), x);
    }
    return assembler.build();
}

}  // namespace velmora
