// Reading a column file one block at a time gives what loading it whole gives,
// for every type, with and without nulls, over blocks of 1, 16 and many values;
// a damaged block fails the read that needs it as the whole load fails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_file.h"
#include "merge-tree/column_file_reader.h"
#include "tests/common/engine_values.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "utils/exceptions.h"

namespace {

using namespace column_file_test;
using velmora::merge_tree::column_block;
using velmora::merge_tree::column_file;
using velmora::merge_tree::column_reader;
using velmora::schema::column_descriptor;
using type = corvane::corvane_type;

constexpr uint32_t NUM_VALUES = 700;

// Values of the column's type; a nullable column gets a null in every fourth place.
std::vector<value> make_values(const column_descriptor& d, uint64_t seed) {
    velmora::test::random_engine_values random(seed);
    std::vector<value> values;
    for (uint32_t i = 0; i < NUM_VALUES; ++i) {
        if (d.nullable && random.between(0, 3) == 0) {
            values.emplace_back();
        } else if (d.type == type::UNDEFINED) {
            values.emplace_back(std::vector<std::byte>(d.size, static_cast<std::byte>(random.between(0, 1))));
        } else {
            values.emplace_back(random.make(d.type));
        }
    }
    return values;
}

// The column read block by block: every value from the block that block_of names.
std::vector<value> read_by_blocks(const column_reader& reader) {
    std::optional<column_block> bitmap;
    if (reader.get_column_info().nullable && reader.size() != 0) {
        bitmap = reader.read_block(reader.null_bitmap_block());
    }
    std::vector<value> out;
    uint32_t expected_first = 0;
    for (uint32_t i = 0; i < reader.size();) {
        const column_block block = reader.read_block(reader.block_of(i));
        // The blocks cover the values in order, each one starting where the last ended.
        EXPECT_EQ(block.first_value, expected_first);
        EXPECT_GT(block.num_values, 0u);
        expected_first += block.num_values;
        for (; i < expected_first && i < reader.size(); ++i) {
            EXPECT_TRUE(block.holds(i));
            EXPECT_EQ(reader.block_of(i), reader.block_of(block.first_value)) << i;
            if (bitmap && bitmap->is_null(i)) {
                out.emplace_back();
            } else {
                const corvane::bytes_view v = block.value_bytes(i);
                out.emplace_back(std::vector<std::byte>(v.begin(), v.end()));
            }
        }
        EXPECT_FALSE(block.holds(expected_first));
    }
    return out;
}

std::vector<column_descriptor> every_kind_of_column() {
    std::vector<column_descriptor> columns;
    for (type t : velmora::test::ordered_types()) {
        for (bool nullable : {false, true}) {
            columns.emplace_back(std::string("c") + std::to_string(static_cast<int>(t)) + (nullable ? "n" : ""), t,
                                 nullable);
        }
    }
    columns.push_back(column_descriptor::TX_TS);
    columns.push_back(column_descriptor::TOMBSTONE);
    return columns;
}

TEST(column_block_read, matches_the_whole_column_for_every_type_and_block_size) {
    scratch_dir dir("column_block_read");
    for (size_t hint : {size_t{1}, size_t{16}, size_t{256}}) {
        uint64_t seed = 0;
        for (const column_descriptor& d : every_kind_of_column()) {
            SCOPED_TRACE(d.name + " in blocks of " + std::to_string(hint));
            const std::vector<value> values = make_values(d, ++seed);
            {
                scoped_hint scoped(hint);
                write_column(dir.path, d, values);
            }
            const column_reader reader(column_file(dir.path, d));
            ASSERT_EQ(read_column(dir.path, d), values);
            EXPECT_EQ(read_by_blocks(reader), values);
        }
    }
}

TEST(column_block_read, empty_values_and_all_null_blocks) {
    scratch_dir dir("column_block_read_empty");
    const column_descriptor d("s", type::STRING, true);
    // A first block of empty values, a second of nulls only, a third mixed.
    std::vector<value> values(4, bytes_of(""));
    values.insert(values.end(), 4, std::nullopt);
    values.insert(values.end(), {bytes_of("x"), std::nullopt, bytes_of(""), bytes_of("yz")});
    {
        scoped_hint scoped(4);
        write_column(dir.path, d, values);
    }
    const column_reader reader(column_file(dir.path, d));
    EXPECT_EQ(read_by_blocks(reader), values);
    EXPECT_EQ(reader.read_block(reader.block_of(8)).data_start, 0u);
}

TEST(column_block_read, a_damaged_block_fails_only_the_reads_that_need_it) {
    scratch_dir dir("column_block_read_damage");
    for (const column_descriptor& d :
         {column_descriptor("i", type::INT64, true), column_descriptor("s", type::STRING, false)}) {
        SCOPED_TRACE(d.name);
        const std::vector<value> values = make_values(d, 7);
        {
            scoped_hint scoped(16);
            write_column(dir.path, d, values);
        }
        const auto path = column_file::file_name(dir.path, d);
        // Damage the stored bytes of the data block holding value 40.
        const uint32_t damaged = column_reader(column_file(dir.path, d)).block_of(40);
        parsed_file file = parsed_file::parse(read_bytes(path));
        ASSERT_FALSE(file.blocks[damaged].stored.empty());
        file.blocks[damaged].stored[0] ^= std::byte{0x5A};
        write_bytes(path, file.serialize());

        std::string whole_error;
        try {
            read_column(dir.path, d);
        } catch (const errors::error& e) {
            whole_error = e.what();
        }
        EXPECT_EQ(whole_error, "Bad column file data: " + path.string() + ": block " + std::to_string(damaged) +
                                   ": Block hash mismatch!");
        const column_reader reader(column_file(dir.path, d));
        try {
            reader.read_block(damaged);
            ADD_FAILURE() << "the damaged block was read";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), whole_error);
        }
        const column_block other = reader.read_block(reader.block_of(0));
        const corvane::bytes_view v = other.value_bytes(1);
        if (values[1]) {
            EXPECT_EQ(std::vector<std::byte>(v.begin(), v.end()), *values[1]);
        }
    }
}

TEST(column_block_read, a_damaged_offsets_block_fails_its_data_block) {
    scratch_dir dir("column_block_read_offsets");
    const column_descriptor d("s", type::STRING, false);
    {
        scoped_hint scoped(16);
        write_column(dir.path, d, make_values(d, 3));
    }
    const auto path = column_file::file_name(dir.path, d);
    parsed_file file = parsed_file::parse(read_bytes(path));
    file.blocks[3].stored[0] ^= std::byte{0x01};
    write_bytes(path, file.serialize());
    const column_reader reader(column_file(dir.path, d));
    EXPECT_NO_THROW(reader.read_block(0));
    try {
        reader.read_block(2);
        ADD_FAILURE() << "the block of the damaged offsets was read";
    } catch (const errors::error& e) {
        EXPECT_EQ(std::string(e.what()), "Bad column file data: " + path.string() + ": block 3: Block hash mismatch!");
    }
}

}  // namespace
