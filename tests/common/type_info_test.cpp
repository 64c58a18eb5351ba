#include "common/type_info.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::corvane_type_info;

// Expected row. size is 0 for types without a fixed width. fast_size can exceed it: a DATE has
// size 3 but fast_size 8 at alignment 4.
struct type_row {
    corvane_type type;
    velmora::tuple_size_t size;
    velmora::tuple_size_t fast_size;
    velmora::tuple_size_t fast_alignment;
    bool empty_value_is_allowed;
};

TEST(type_info, rows_of_every_type) {
    // A size of 0 does not imply that empty values are allowed: DECIMAL and NUMBER have no fixed
    // width, yet refuse them.
    const type_row rows[] = {
        {corvane_type::NIL, 0, 0, 0, false},        {corvane_type::BOOLEAN, 1, 1, 1, false},
        {corvane_type::INT8, 1, 1, 1, false},       {corvane_type::INT16, 2, 2, 2, false},
        {corvane_type::INT32, 4, 4, 4, false},      {corvane_type::INT64, 8, 8, 8, false},
        {corvane_type::FLOAT, 4, 4, 4, false},      {corvane_type::DOUBLE, 8, 8, 8, false},
        {corvane_type::DECIMAL, 0, 0, 0, false},    {corvane_type::DATE, 3, 8, 4, false},
        {corvane_type::TIME, 6, 8, 4, false},       {corvane_type::DATETIME, 9, 16, 4, false},
        {corvane_type::TIMESTAMP, 12, 16, 8, false}, {corvane_type::UUID, 16, 16, 8, false},
        {corvane_type::BITMASK, 0, 0, 0, true},     {corvane_type::STRING, 0, 0, 0, true},
        {corvane_type::BYTE_ARRAY, 0, 0, 0, true},  {corvane_type::PERIOD, 12, 12, 4, false},
        {corvane_type::DURATION, 12, 16, 8, false}, {corvane_type::NUMBER, 0, 0, 0, false},
    };
    // Guards the list itself: numbers 0 to 19 are types, and 20 is UNDEFINED.
    ASSERT_EQ(std::size(rows), 20U);
    for (const type_row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        const corvane_type_info& info = corvane_type_info::get(row.type);
        EXPECT_EQ(info.size, row.size);
        EXPECT_EQ(info.fast_size, row.fast_size);
        EXPECT_EQ(info.fast_alignment, row.fast_alignment);
        EXPECT_EQ(info.empty_value_is_allowed, row.empty_value_is_allowed);
        EXPECT_EQ(corvane_type_info::get_size(row.type), row.size);
    }
}

// Callers keep the reference: the rows form one constant table, so a row is
// the same object on every call and on every thread, and later look-ups of
// other rows leave it as it was.
TEST(type_info, rows_do_not_move) {
    const corvane_type_info* const first = &corvane_type_info::get(corvane_type::NIL);
    std::vector<const corvane_type_info*> kept;
    for (int number = 0; number <= static_cast<int>(corvane_type::NUMBER); ++number) {
        kept.push_back(&corvane_type_info::get(static_cast<corvane_type>(number)));
    }
    for (int number = static_cast<int>(corvane_type::NUMBER); number >= 0; --number) {
        corvane_type_info::get(static_cast<corvane_type>(number));
    }
    const corvane_type_info* from_another_thread = nullptr;
    std::thread([&] { from_another_thread = &corvane_type_info::get(corvane_type::UUID); }).join();

    for (std::size_t number = 0; number < kept.size(); ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(kept[number], first + number);
    }
    const corvane_type_info* const uuid = kept[static_cast<std::size_t>(corvane_type::UUID)];
    EXPECT_EQ(from_another_thread, uuid);
    EXPECT_EQ(uuid->size, 16U);
    EXPECT_EQ(uuid->fast_alignment, 8U);
    EXPECT_EQ(kept[static_cast<std::size_t>(corvane_type::STRING)]->empty_value_is_allowed, true);
}

TEST(type_info, numbers_outside_the_table_are_fatal) {
    // Covers the first number past the end, its neighbour, a negative number and a distant one.
    for (int number : {20, 21, -1, 1000}) {
        try {
            corvane_type_info::get(static_cast<corvane_type>(number));
            // Without this the test would pass silently when no exception is thrown.
            ADD_FAILURE() << number;
        } catch (const errors::fatal_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported data type " + std::to_string(number));
        }
    }
}

TEST(type_info, enumeration_numbers_are_fixed) {
    EXPECT_EQ(static_cast<int>(corvane_type::DECIMAL), 8);
    EXPECT_EQ(static_cast<int>(corvane_type::UUID), 13);
    EXPECT_EQ(static_cast<int>(corvane_type::PERIOD), 17);
    EXPECT_EQ(static_cast<int>(corvane_type::NUMBER), 19);
    EXPECT_EQ(static_cast<int>(corvane_type::UNDEFINED), 20);
}

}  // namespace
