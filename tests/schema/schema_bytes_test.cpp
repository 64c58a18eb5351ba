/*
 * Fixes the byte form of a schema: the version, the column count, then one record per column, with
 * little-endian numbers. sample_schema() and sample_bytes() are the two sides of one example; the
 * tests write one, read the other, and compare. The rest damage the sample, by cutting it short or
 * by overwriting fields, and require a refusal that leaves the schema and the caller's pointer
 * unchanged.
 */
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "schema/descriptor.h"
#include "schema/schema_file.h"
#include "utils/exceptions.h"
#include "tests/support/byte_literals.h"

namespace {

using corvane::corvane_type;
using velmora::NO_COLUMN;
using velmora::compression_method;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;

using velmora::test::bytes_of;

void append(std::vector<std::byte>& out, const std::vector<std::byte>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Version 7: "id" INT64 key 0; "amount" DECIMAL(10, 2) nullable; "s" STRING
// nullable, length 300, key 1 (declared attributes stored, nothing else).
descriptor sample_schema() {
    column_descriptor id("id", corvane_type::INT64, false);
    column_descriptor amount("amount", corvane_type::DECIMAL, true);
    amount.precision = 10;
    amount.scale = 2;
    column_descriptor s("s", corvane_type::STRING, true);
    s.length = 300;
    // Not part of the byte form, so a schema read back has dynamic compression here instead.
    s.compression = compression_method::lz4;
    return descriptor({id, amount, s}, {0, NO_COLUMN, 1}, 7);
}

// A record is type, key position and name length at four bytes each, the name, one byte for
// nullable, two each for scale and precision, and four for length: 21 bytes and the name. The
// three take 23, 27 and 22 bytes and start at 8, 31 and 58, which makes 80 bytes with the header.
// The length 300 is 0x012C, stored as 2C 01 00 00. Tests below use these offsets, so a change to
// the sample must be carried into them.
std::vector<std::byte> sample_bytes() {
    std::vector<std::byte> b = bytes_of({7, 0, 0, 0, 3, 0, 0, 0});
    append(b, bytes_of({5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'i', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    append(b, bytes_of({8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0, 'a', 'm', 'o', 'u', 'n', 't', 1, 2, 0, 10, 0,
                        0, 0, 0, 0}));
    append(b, bytes_of({15, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 's', 1, 0, 0, 0, 0, 0x2C, 0x01, 0, 0}));
    return b;
}

// Overwrites the little-endian 32-bit field at `offset`.
std::vector<std::byte> with_u32(std::vector<std::byte> b, size_t offset, uint32_t v) {
    // The vector is a copy, so the caller's sample stays intact. The offset is not checked: four
    // bytes must remain from it.
    for (int i = 0; i < 4; i++) {
        b[offset + i] = static_cast<std::byte>(v >> (8 * i));
    }
    return b;
}

TEST(schema_bytes, empty_schema_is_eight_bytes) {
    const descriptor empty;
    const std::vector<std::byte> b = empty.serialize();
    EXPECT_EQ(b, bytes_of({0, 0, 0, 0, 0, 0, 0, 0}));
    // Starts from a filled schema, to show that reading replaces the old columns instead of adding
    // to them.
    descriptor back(sample_schema());
    back.deserialize(b);
    EXPECT_EQ(back, empty);
    EXPECT_EQ(back.num_columns(), 0u);
}

TEST(schema_bytes, one_column_record_is_twenty_three_bytes) {
    std::vector<std::byte> key;
    descriptor::serialize_column(key, column_descriptor("id", corvane_type::INT64, false), 0);
    EXPECT_EQ(key, bytes_of({5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'i', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    std::vector<std::byte> non_key;
    descriptor::serialize_column(non_key, column_descriptor("id", corvane_type::INT64, false), NO_COLUMN);
    // A column outside the key stores NO_COLUMN, four bytes of 0xFF, in the key field.
    EXPECT_EQ(non_key, bytes_of({5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'i', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(schema_bytes, golden_bytes_store_scale_before_precision) {
    // In "amount" the scale 2 is at offset 50 and the precision 10 at offset 52.
    EXPECT_EQ(sample_schema().serialize(), sample_bytes());
}

TEST(schema_bytes, read_back_takes_sizes_from_the_type_table_and_dynamic_compression) {
    descriptor s;
    s.deserialize(sample_bytes());
    // Holds although the compression differs, since equality does not look at it; the loop below
    // checks that attribute separately.
    EXPECT_EQ(s, sample_schema());
    EXPECT_EQ(s.version(), 7u);
    EXPECT_EQ(s.get_pkey_positions(), (std::vector<uint32_t>{0, 2}));
    // The key is (id, s), so these take places 0 and 1 and "amount" comes after them with 2.
    EXPECT_EQ(s.get_column_to_memtab_elem(), (std::vector<uint32_t>{0, 2, 1}));

    const column_descriptor& id = s.get_column_info(0);
    EXPECT_EQ(id.size, 8u);
    EXPECT_FALSE(id.nullable);
    const column_descriptor& amount = s.get_column_info(1);
    EXPECT_EQ(amount.precision, 10);
    EXPECT_EQ(amount.scale, 2);
    // DECIMAL has no size in the type table, so 0 is read back, whereas INT64 above gives 8.
    EXPECT_EQ(amount.size, 0u);
    EXPECT_TRUE(amount.nullable);
    const column_descriptor& str = s.get_column_info(2);
    EXPECT_EQ(str.length, 300u);
    for (const auto& column : s.get_columns()) {
        EXPECT_EQ(column.compression, compression_method::dynamic);
        EXPECT_FALSE(column.internal);
    }
    EXPECT_EQ(s.serialize(), sample_bytes());
}

TEST(schema_bytes, internal_attributes_are_not_stored) {
    // The size 99, the internal flag and the compression are all away from what a reader would
    // set, so the checks below show that none of them comes from the bytes.
    column_descriptor odd("x", corvane_type::INT32, 99, true, true, 1, 2, 3, compression_method::oroch);
    descriptor s({odd}, {NO_COLUMN});
    descriptor back;
    back.deserialize(s.serialize());
    EXPECT_EQ(back.get_column_info(0).size, 4u);
    EXPECT_FALSE(back.get_column_info(0).internal);
    EXPECT_EQ(back.get_column_info(0).compression, compression_method::dynamic);
}

TEST(schema_bytes, any_non_zero_nullable_byte_reads_true) {
    std::vector<std::byte> b = sample_bytes();
    // Offset 22: eight bytes of header, twelve before the name and two for "id". 0x80 has its
    // lowest bit clear, so a test of that bit alone would read false.
    b[8 + 14] = std::byte{0x80};  // nullable flag of "id"
    descriptor s;
    s.deserialize(b);
    EXPECT_TRUE(s.get_column_info(0).nullable);
}

TEST(schema_bytes, pointer_form_stops_after_the_schema) {
    std::vector<std::byte> b = sample_bytes();
    const size_t schema_size = b.size();
    append(b, bytes_of({0xAA, 0xBB}));
    const std::byte* ptr = b.data();
    descriptor s;
    // Moves ptr past the schema only, so a caller can go on with the data behind it; the two extra
    // bytes are not an error.
    s.deserialize(ptr, b.size());
    EXPECT_EQ(ptr, b.data() + schema_size);
    EXPECT_EQ(s, sample_schema());
}

TEST(schema_bytes, deserialize_column_reads_one_record) {
    const std::vector<std::byte> b = sample_bytes();
    // Skips the header and the 23-byte record of "id". The end pointer is that of the whole
    // buffer, so the reader must find the end of the record itself.
    const std::byte* ptr = b.data() + 8 + 23;
    const descriptor::column_record r = descriptor::deserialize_column(ptr, b.data() + b.size());
    EXPECT_EQ(r.column.name, "amount");
    EXPECT_EQ(r.column.type, corvane_type::DECIMAL);
    // The key position is returned beside the column, as it is not one of the column's own
    // attributes.
    EXPECT_EQ(r.key_index, NO_COLUMN);
    EXPECT_EQ(ptr, b.data() + 8 + 23 + 27);
}

// A refused input throws an errors::error and changes neither the schema nor
// the caller's pointer.
void expect_refused(const std::vector<std::byte>& b, size_t size) {
    descriptor s = sample_schema();
    // Makes the schema differ from the sample, so that even a complete but refused read would show
    // in the comparison below.
    s.add_column(column_descriptor("extra", corvane_type::BOOLEAN, true));
    const descriptor before = s;
    const std::byte* ptr = b.data();
    EXPECT_THROW(s.deserialize(ptr, size), errors::error);
    EXPECT_EQ(ptr, b.data());
    EXPECT_EQ(s, before);
}

TEST(schema_bytes, every_truncated_prefix_is_refused) {
    const std::vector<std::byte> b = sample_bytes();
    // Stops one byte short of the full 80, which is the only length that is valid.
    for (size_t n = 0; n < b.size(); n++) {
        SCOPED_TRACE(n);
        // A copy of exactly n bytes, so that a read past it is caught by ASan.
        const std::vector<std::byte> prefix(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        expect_refused(prefix, prefix.size());
    }
}

TEST(schema_bytes, corrupt_counts_and_lengths_are_refused) {
    struct corruption {
        const char* what;
        std::vector<std::byte> bytes;
        const char* message;  // null: only the error class is checked
    };
    const std::vector<std::byte> b = sample_bytes();
    // 72 is what remains of the 80 bytes after the header. The name of "id" starts at offset 20,
    // so a length of 78 runs past the end. In the last case 10 bytes follow the length field of
    // "s": a name of 10 would fit but leave nothing for the nine bytes of attributes.
    const std::vector<corruption> cases = {
        {"count all ones", with_u32(b, 4, 0xFFFFFFFF), "Bad schema: 4294967295 columns cannot fit in 72 bytes"},
        {"count one more", with_u32(b, 4, 4), nullptr},
        {"count beyond fit", with_u32(b, 4, 5), "Bad schema: 5 columns cannot fit in 72 bytes"},
        {"name length all ones", with_u32(b, 8 + 8, 0xFFFFFFFF), nullptr},
        {"name length past end", with_u32(b, 8 + 8, 78), nullptr},
        {"name length one too long", with_u32(b, b.size() - 22 + 8, 10), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.bytes, c.bytes.size());
        if (c.message != nullptr) {
            // No failure is recorded if nothing is thrown here, because expect_refused has already
            // required the exception.
            descriptor s;
            try {
                s.deserialize(c.bytes);
            } catch (const errors::error& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(schema_bytes, bad_types_and_keys_are_fatal) {
    struct corruption {
        std::vector<std::byte> bytes;
        std::string message;
    };
    const std::vector<std::byte> b = sample_bytes();
    // Start of the record of "amount"; four bytes on is its key position. It is outside the key in
    // the sample, where id has 0 and s has 1.
    const size_t second = 8 + 23;
    // With three columns, 3 and 5 are out of range as key positions, and 0 repeats the one of
    // "id". Types are checked as unsigned numbers, so all ones is reported as 4294967295.
    const std::vector<corruption> cases = {
        {with_u32(b, 8, 20), "Unsupported data type 20"},
        {with_u32(b, 8, 21), "Unsupported data type 21"},
        {with_u32(b, 8, 0xFFFFFFFF), "Unsupported data type 4294967295"},
        {with_u32(b, second + 4, 5), "Gap in primary key definition"},
        {with_u32(b, second + 4, 3), "Gap in primary key definition"},
        {with_u32(b, second + 4, 0xFFFFFFFE), "Gap in primary key definition"},
        {with_u32(b, second + 4, 0), "Gap in primary key definition"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        descriptor s;
        try {
            s.deserialize(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const errors::fatal_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        expect_refused(c.bytes, c.bytes.size());
    }
}

TEST(schema_bytes, any_byte_value_anywhere_is_read_or_refused_cleanly) {
    const std::vector<std::byte> b = sample_bytes();
    for (size_t i = 0; i < b.size(); i++) {
        for (int v = 0; v < 256; v++) {
            std::vector<std::byte> flipped = b;
            // One of the 256 values is the byte already there, so the valid sample is among the
            // inputs.
            flipped[i] = static_cast<std::byte>(v);
            descriptor s;
            const std::byte* ptr = flipped.data();
            try {
                s.deserialize(ptr, flipped.size());
                // Many changes still give a valid schema, for instance another letter in a name.
                // Then the pointer must stay within the buffer and the place table must match the
                // column count.
                EXPECT_LE(ptr, flipped.data() + flipped.size());
                EXPECT_EQ(s.get_memtab_elem_to_column().size(), s.num_columns());
            } catch (const errors::error&) {
                // A refusal must leave the pointer at the start; an exception outside
                // errors::error is not caught and fails the test.
                EXPECT_EQ(ptr, flipped.data());
            }
        }
    }
}

}  // namespace
