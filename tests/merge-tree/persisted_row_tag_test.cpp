#include "merge-tree/persisted_row_tag.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/byte_literals.h"

namespace {

using velmora::persisted_row_tag;
using velmora::rowid_t;

TEST(persisted_row_tag, byte_form_is_timestamp_then_least_then_most) {
    const persisted_row_tag tag(0x0102030405060708, rowid_t(-2, 0x1122334455667788));
    std::array<std::byte, persisted_row_tag::serialized_size + 1> out{};
    std::byte* cursor = out.data();
    tag.serialize_to(cursor);
    EXPECT_EQ(cursor, out.data() + persisted_row_tag::serialized_size);
    const std::vector<std::byte> expected = velmora::test::bytes_of({
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // ts
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // least
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // most
        0x00,                                            // untouched
    });
    EXPECT_EQ(std::vector<std::byte>(out.begin(), out.end()), expected);
    EXPECT_EQ(persisted_row_tag::deserialize_from(out.data()), tag);
}

TEST(persisted_row_tag, equality_looks_at_every_field) {
    const persisted_row_tag tag(5, rowid_t(1, 2));
    EXPECT_EQ(persisted_row_tag(), persisted_row_tag(0, rowid_t(0, 0)));
    EXPECT_FALSE(tag == persisted_row_tag(6, rowid_t(1, 2)));
    EXPECT_FALSE(tag == persisted_row_tag(5, rowid_t(2, 2)));
    EXPECT_FALSE(tag == persisted_row_tag(5, rowid_t(1, 3)));
}

}  // namespace
