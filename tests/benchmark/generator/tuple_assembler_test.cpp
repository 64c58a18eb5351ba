#include "benchmark/generator/tuple_assembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/benchmark/generator/golden_tuple.h"
#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using golden::bytes;
using golden::hex;
using velmora::NO_COLUMN;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;

static_assert(!std::is_copy_constructible_v<tuple_assembler> && !std::is_copy_assignable_v<tuple_assembler>);

descriptor every_append_schema() {
    return descriptor({column_descriptor("id", corvane_type::INT32, false),
                       column_descriptor("small", corvane_type::INT8, true),
                       column_descriptor("single", corvane_type::FLOAT, true),
                       column_descriptor("double", corvane_type::DOUBLE, true),
                       column_descriptor("when", corvane_type::DATETIME, true),
                       column_descriptor("name", corvane_type::STRING, true),
                       column_descriptor("number", corvane_type::NUMBER, true),
                       column_descriptor("decimal", corvane_type::DECIMAL, true),
                       column_descriptor("blob", corvane_type::BYTE_ARRAY, true)},
                      {0, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN});
}

const corvane::corvane_date_time WHEN(corvane::corvane_date(2022, 2, 25), corvane::corvane_time(1, 2, 3, 0));

// Column by column, one append of each kind.
const std::vector<std::function<void(tuple_assembler&)>> ROW = {
    [](tuple_assembler& a) { a.append(300); },
    [](tuple_assembler& a) { a.append(static_cast<signed char>(-5)); },
    [](tuple_assembler& a) { a.append(1.5F); },
    [](tuple_assembler& a) { a.append(0.1); },
    [](tuple_assembler& a) { a.append(WHEN); },
    [](tuple_assembler& a) { a.append(corvane::bytes_view(std::string())); },
    [](tuple_assembler& a) { a.append(corvane::big_integer(-129)); },
    [](tuple_assembler& a) { a.append_null(); },
    [](tuple_assembler& a) { a.append(bytes{std::byte{0x80}}); },
};

// 300 in 2 bytes; -5; 1.5F; 0.1 needs double precision; the date 2022-02-25
// (2022 << 9 | 2 << 5 | 25 = 0x0FCC59) and 01:02:03 in the millisecond form
// (3 << 10 | 2 << 16 | 1 << 22 = 0x420C00); the empty text as the escape byte;
// -129 in two bytes; NULL; a text starting with 0x80 escaped.
const std::vector<golden::element> ROW_ELEMENTS = {
    hex("2C 01"), hex("FB"), hex("00 00 C0 3F"), hex("9A 99 99 99 99 99 B9 3F"), hex("59 CC 0F 00 0C 42 00"),
    hex("80"),    hex("FF 7F"), std::nullopt,   hex("80 80"),
};

std::vector<std::string> names_of(const descriptor& schema) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < schema.num_columns(); ++i) {
        names.push_back(schema.get_column_name(i));
    }
    return names;
}

void append_from(tuple_assembler& a, std::size_t first) {
    for (std::size_t i = first; i < ROW.size(); ++i) {
        ROW[i](a);
    }
}

TEST(tuple_assembler, builds_the_binary_tuple_of_each_append_kind) {
    const descriptor schema = every_append_schema();
    tuple_assembler a(schema);
    a.start();
    append_from(a, 0);
    golden::expect_tuple(a.build(), names_of(schema), ROW_ELEMENTS);
}

TEST(tuple_assembler, start_drops_the_values_of_the_previous_row) {
    const descriptor schema = every_append_schema();
    tuple_assembler a(schema);
    a.start();
    a.append(7);
    a.append(static_cast<signed char>(1));
    a.start();
    append_from(a, 0);
    const bytes first = a.build();
    a.start();
    append_from(a, 0);
    EXPECT_EQ(a.build(), first);
    EXPECT_EQ(first, golden::tuple_of(ROW_ELEMENTS));
}

TEST(tuple_assembler, refuses_a_value_the_column_cannot_hold_and_keeps_the_row) {
    struct refusal {
        const char* what;
        std::size_t column;
        std::function<void(tuple_assembler&)> append;
    };
    const refusal cases[] = {
        {"an INT8 into INT32", 0, [](tuple_assembler& a) { a.append(static_cast<signed char>(1)); }},
        {"a float into INT32", 0, [](tuple_assembler& a) { a.append(1.0F); }},
        {"8 bytes into INT32", 0, [](tuple_assembler& a) { a.append(bytes(8)); }},
        {"3 bytes into INT32", 0, [](tuple_assembler& a) { a.append(bytes(3)); }},
        {"an int into INT8", 1, [](tuple_assembler& a) { a.append(1); }},
        {"a double into FLOAT", 2, [](tuple_assembler& a) { a.append(1.0); }},
        {"a float into DOUBLE", 3, [](tuple_assembler& a) { a.append(1.0F); }},
        {"a date-time into STRING", 5, [](tuple_assembler& a) { a.append(WHEN); }},
        {"a NUMBER into STRING", 5, [](tuple_assembler& a) { a.append(corvane::big_integer(1)); }},
        {"a DECIMAL into NUMBER", 6, [](tuple_assembler& a) { a.append(corvane::big_decimal(1)); }},
        {"one byte into DECIMAL", 7, [](tuple_assembler& a) { a.append(bytes(1)); }},
    };
    const descriptor schema = every_append_schema();
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        tuple_assembler a(schema);
        a.start();
        for (std::size_t i = 0; i < c.column; ++i) {
            ROW[i](a);
        }
        EXPECT_THROW(c.append(a), errors::error);
        append_from(a, c.column);
        EXPECT_EQ(a.build(), golden::tuple_of(ROW_ELEMENTS));
    }
}

TEST(tuple_assembler, refuses_appends_past_the_last_column) {
    const descriptor schema = every_append_schema();
    tuple_assembler a(schema);
    a.start();
    append_from(a, 0);
    EXPECT_THROW(a.append(1), errors::error);
    EXPECT_THROW(a.append_null(), errors::error);
    EXPECT_THROW(a.append(bytes{}), errors::error);
    EXPECT_THROW(a.append(corvane::big_integer(1)), errors::error);
    EXPECT_THROW(a.next_type(), errors::error);
    EXPECT_EQ(a.build(), golden::tuple_of(ROW_ELEMENTS));
}

TEST(tuple_assembler, refuses_to_build_before_every_column_has_a_value) {
    const descriptor schema = every_append_schema();
    tuple_assembler a(schema);
    a.start();
    EXPECT_THROW(a.build(), errors::error);
    for (std::size_t i = 0; i + 1 < ROW.size(); ++i) {
        ROW[i](a);
        EXPECT_THROW(a.build(), errors::error);
    }
    ROW.back()(a);
    EXPECT_EQ(a.build(), golden::tuple_of(ROW_ELEMENTS));
}

TEST(tuple_assembler, next_type_follows_the_columns) {
    const descriptor schema = every_append_schema();
    tuple_assembler a(schema);
    a.start();
    for (std::size_t i = 0; i < ROW.size(); ++i) {
        EXPECT_EQ(a.next_type(), schema.get_column_type(static_cast<uint32_t>(i)));
        ROW[i](a);
    }
}

}  // namespace
