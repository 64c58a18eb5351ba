#include "common/material_tuple.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/material_tuple_builder.h"
#include "common/material_tuple_cursor.h"
#include "common/material_tuple_schema.h"
#include "material_test_util.h"
#include "storage/tuple_marshal.h"
#include "utils/exceptions.h"
#include "tests/support/byte_literals.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::material_tuple;
using velmora::material_tuple_cursor;
using velmora::material_tuple_schema;
using velmora::tuple_view;
using velmora::value_view;

using velmora::test::bytes_of;

// Gives the marshalled form of a value, used both as input to the layout and as the bytes expected
// back from it.
template <typename T>
std::vector<std::byte> encoded(const T& value) {
    std::vector<std::byte> out(velmora::storage::ENCODED_SIZE<T>);
    velmora::storage::marshal(out.data(), value);
    return out;
}

TEST(material_tuple_schema, masks_align_only_key_elements) {
    struct row {
        corvane_type type;
        velmora::tuple_size_t key_mask;
        velmora::tuple_size_t size;
    };
    // A mask is the alignment minus one, so 7 means eight-byte alignment. Size 0 marks a
    // variable-length type, which is stored with a length in front.
    const row rows[] = {
        {corvane_type::BOOLEAN, 0, 1},  {corvane_type::INT8, 0, 1},       {corvane_type::INT16, 1, 2},
        {corvane_type::INT32, 3, 4},    {corvane_type::INT64, 7, 8},      {corvane_type::FLOAT, 3, 4},
        {corvane_type::DOUBLE, 7, 8},   {corvane_type::DECIMAL, 3, 0},    {corvane_type::DATE, 3, 3},
        {corvane_type::TIME, 3, 6},     {corvane_type::DATETIME, 3, 9},   {corvane_type::TIMESTAMP, 7, 12},
        {corvane_type::UUID, 7, 16},    {corvane_type::BITMASK, 3, 0},    {corvane_type::STRING, 3, 0},
        {corvane_type::BYTE_ARRAY, 3, 0}, {corvane_type::PERIOD, 3, 12},  {corvane_type::DURATION, 7, 12},
        {corvane_type::NUMBER, 3, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.type));
        // Room for two elements, the first of them a key element. The same type is appended twice,
        // so a difference in mask can come from the position alone.
        material_tuple_schema schema(2, 1);
        const auto& key = schema.append(r.type, 4);
        const auto& other = schema.append(r.type, 9);
        EXPECT_EQ(key.mask, r.key_mask);
        EXPECT_EQ(key.size, r.size);
        // The index is the number passed to append(), not the element's position in the schema.
        EXPECT_EQ(key.binary_tuple_index, 4U);
        EXPECT_EQ(other.mask, 0U);
        EXPECT_EQ(other.binary_tuple_index, 9U);
        EXPECT_EQ(schema.get_element_type(1), r.type);
    }
}

TEST(material_tuple_schema, refuses_types_outside_the_table) {
    material_tuple_schema schema(1, 1);
    EXPECT_THROW(schema.append(corvane_type::UNDEFINED, 0), errors::fatal_error);
    // A refused append must leave the schema as it was, with no half-added element.
    EXPECT_EQ(schema.num_elements(), 0U);
}

// The second INT64 lies beyond the three key elements, so it gets mask 0 where the first one gets
// 7.
material_tuple_schema key_schema_int8_int64_string() {
    material_tuple_schema schema(4, 3);
    schema.append(corvane_type::INT8, 0);
    schema.append(corvane_type::INT64, 1);
    schema.append(corvane_type::STRING, 2);
    schema.append(corvane_type::INT64, 3);
    return schema;
}

// Traces one layout: INT8 fills byte 0, INT64 is aligned from 1 up to 8 and ends at 16, and the
// string starts there with a four-byte length and two characters, ending at 22. The NULL element
// takes no room.
TEST(material_tuple, key_layout_of_22_bytes) {
    const material_tuple_schema schema = key_schema_int8_int64_string();
    EXPECT_EQ(schema.num_fast_elements(), 3U);
    EXPECT_EQ(schema.get_element_info(0).mask, 0U);
    EXPECT_EQ(schema.get_element_info(1).mask, 7U);
    EXPECT_EQ(schema.get_element_info(2).mask, 3U);
    EXPECT_EQ(schema.get_element_info(3).mask, 0U);

    // Alignment works on real addresses, so the offsets 8 and 16 hold only if the array itself
    // starts on an eight-byte boundary. Zero filling gives the padding in bytes 1 to 7 a known
    // value for the comparison.
    alignas(8) std::array<std::byte, 64> memory{};
    const auto a = encoded(std::int8_t{5});
    const auto b = encoded(std::int64_t{7});
    const auto s = bytes_of({'a', 'b'});
    const tuple_view values{bytes_view(a), bytes_view(b), bytes_view(s), value_view()};
    const material_tuple tuple = velmora::test::lay_out(schema, values, memory.data());

    const std::byte* base = memory.data();
    EXPECT_EQ(tuple.get_element(0).get_data(), base);
    EXPECT_EQ(tuple.get_element(1).get_data(), base + 8);
    EXPECT_EQ(tuple.get_element(2).get_data(), base + 16);
    EXPECT_TRUE(tuple.get_element(3).is_null());
    EXPECT_EQ(tuple.get_element(2).varlen_size(), 2U);
    EXPECT_EQ(tuple.get_element(2).varlen_data() + 2, base + 22);

    const auto expected = bytes_of({5, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'});
    EXPECT_EQ(std::vector<std::byte>(memory.begin(), memory.begin() + 22), expected);

    EXPECT_EQ(tuple.get_key().data, base);
    EXPECT_EQ(tuple.get_element_bytes(schema, 1), bytes_view(b));
    EXPECT_EQ(tuple.get_element_bytes(schema, 2), bytes_view(s));
    EXPECT_FALSE(tuple.get_element_value(schema, 3).has_value());
    EXPECT_EQ(tuple.get_element_value(schema, 0), value_view(bytes_view(a)));
}

TEST(material_tuple, varlen_length_is_little_endian) {
    alignas(4) std::array<std::byte, 8> memory{};
    material_tuple_cursor cursor(memory.data());
    cursor.store_varlen_size(0x01020304);
    EXPECT_EQ(std::vector<std::byte>(memory.begin(), memory.begin() + 4), bytes_of({4, 3, 2, 1}));
    EXPECT_EQ(cursor.load_varlen_size(), 0x01020304U);
    EXPECT_EQ(cursor.varlen_data(), memory.data() + 4);
    // Finishing a variable-length element steps over its length field as well: 4 + 3 = 7.
    cursor.finish_element(3);
    EXPECT_EQ(cursor.get_position(), memory.data() + 7);
}

TEST(material_tuple_cursor, aligns_on_addresses) {
    alignas(8) std::array<std::byte, 32> memory{};
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (velmora::tuple_size_t mask : {0U, 1U, 3U, 7U}) {
            std::byte* p = material_tuple_cursor::align(memory.data() + offset, mask);
            const auto address = reinterpret_cast<std::uintptr_t>(p);
            // The three checks together admit a single answer, the first aligned address at or
            // after the start. For offset 5 and mask 3 that is offset 8.
            EXPECT_EQ(address & mask, 0U);
            EXPECT_GE(p, memory.data() + offset);
            EXPECT_LE(p, memory.data() + offset + mask);
        }
    }
}

TEST(material_tuple, copies_are_independent_and_moves_empty_the_source) {
    material_tuple tuple(3);
    const std::byte byte{1};
    tuple.set_element(1, &byte);
    // Copying duplicates the array of pointers, not the bytes: both tuples point at the same byte,
    // but setting an element to null in one leaves the other alone.
    material_tuple copy(tuple);
    copy.set_element(1, nullptr);
    EXPECT_EQ(tuple.get_element(1).get_data(), &byte);
    EXPECT_TRUE(copy.get_element(1).is_null());
    EXPECT_EQ(copy.num_elements(), 3U);

    material_tuple assigned;
    assigned = tuple;
    EXPECT_EQ(assigned.get_element(1).get_data(), &byte);

    material_tuple moved(std::move(tuple));
    EXPECT_TRUE(moved.valid());
    EXPECT_FALSE(tuple.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(tuple.num_elements(), 0U);
    EXPECT_FALSE(material_tuple().valid());
}

// A tuple over a lent array writes into it, never frees it (the sanitizers
// catch a delete of the stack array) and keeps it through moves; its copies own
// arrays of their own.
TEST(material_tuple, a_lent_array_stays_the_lenders) {
    const std::byte byte{1};
    std::array<material_tuple::element, 3> array;
    array.fill(material_tuple::element(&byte));
    material_tuple tuple(array.data(), 3);
    EXPECT_EQ(tuple.element_array(), array.data());
    EXPECT_EQ(tuple.num_elements(), 3U);
    for (const auto& e : array) {
        EXPECT_TRUE(e.is_null());
    }
    tuple.set_element(2, &byte);
    EXPECT_EQ(array[2].get_data(), &byte);

    material_tuple copy(tuple);
    EXPECT_NE(copy.element_array(), array.data());
    copy.set_element(2, nullptr);
    EXPECT_EQ(array[2].get_data(), &byte);
    copy = tuple;
    EXPECT_EQ(copy.get_element(2).get_data(), &byte);

    material_tuple moved(std::move(tuple));
    EXPECT_EQ(moved.element_array(), array.data());
    EXPECT_FALSE(tuple.valid());  // NOLINT(bugprone-use-after-move)
    material_tuple assigned(2);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.element_array(), array.data());
    assigned = material_tuple(1);
    EXPECT_EQ(array[2].get_data(), &byte);
}

TEST(material_tuple_builder, allocates_null_elements_and_hands_the_tuple_over) {
    material_tuple_schema schema(2, 1);
    schema.append(corvane_type::INT32, 0);
    schema.append(corvane_type::STRING, 1);
    std::array<std::byte, 16> memory{};
    velmora::material_tuple_builder builder(memory.data());
    EXPECT_FALSE(builder.valid());
    builder.allocate(schema);
    EXPECT_TRUE(builder.valid());
    builder.assign(0, memory.data());
    material_tuple tuple = builder.steal_tuple();
    EXPECT_FALSE(builder.valid());
    EXPECT_EQ(tuple.get_element(0).get_data(), memory.data());
    EXPECT_TRUE(tuple.get_element(1).is_null());
    EXPECT_TRUE(tuple.get_element(1).get_bytes(schema.get_element_info(1)).empty());

    std::array<material_tuple::element, 2> array;
    velmora::material_tuple_builder lent(memory.data(), array.data());
    lent.allocate(schema);
    lent.assign(1, memory.data());
    const material_tuple built = lent.steal_tuple();
    EXPECT_EQ(built.element_array(), array.data());
    EXPECT_EQ(array[1].get_data(), memory.data());
    EXPECT_TRUE(built.get_element(0).is_null());
}

}  // namespace
