#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/block_compression.h"
#include "merge-tree/column_file.h"
#include "merge-tree/column_file_creator.h"
#include "merge-tree/column_file_reader.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "utils/exceptions.h"

namespace {

using namespace column_file_test;
using velmora::compression_method;
using velmora::merge_tree::BLOCK_METHOD_BITMAP;
using velmora::merge_tree::BLOCK_METHOD_OROCH;
using velmora::merge_tree::BLOCK_METHOD_STORED;
using velmora::merge_tree::column_creator;
using velmora::merge_tree::column_file;
using velmora::merge_tree::column_reader;
using velmora::merge_tree::storage_block_meta;
using velmora::schema::column_descriptor;
using type = corvane::corvane_type;

// The tests that spell out exact file bytes pass compression_method::none here, which leaves data
// blocks stored as they are. Offsets blocks ignore this setting.
column_descriptor make_column(const std::string& name, type t, bool nullable, compression_method setting) {
    column_descriptor d(name, t, nullable);
    d.compression = setting;
    return d;
}

// Value i of a column: deterministic, with nulls and empty strings mixed in.
value make_value(const column_descriptor& d, size_t i) {
    // Nulls fall on indices 1, 4, 7 and so on. This is tested before the empty-string case, so in
    // a nullable column index 7 is null although 7 % 5 == 2.
    if (d.nullable && i % 3 == 1) {
        return std::nullopt;
    }
    if (d.size == 0) {
        if (i % 5 == 2) {
            return std::vector<std::byte>{};
        }
        std::string text;
        // The length varies with the index so that offsets don't grow evenly: value 3 is "v3",
        // while value 4 of a non-nullable column is "v4v4".
        for (size_t r = 0; r <= i % 3; ++r) {
            text += "v" + std::to_string(i);
        }
        return bytes_of(text);
    }
    std::vector<std::byte> out(d.size);
    for (size_t b = 0; b < out.size(); ++b) {
        // Neighbouring bytes differ, so swapped or shifted bytes show up on reading: byte 1 of
        // value 2 is 14 + 13 = 27. One-byte values are kept to 0 and 1 and alternate with the
        // index.
        out[b] = static_cast<std::byte>((i * 7 + b * 13) % (d.size == 1 ? 2 : 256));
    }
    return out;
}

std::vector<column_descriptor> columns_under_test(compression_method setting) {
    std::vector<column_descriptor> out = {
        make_column("i32", type::INT32, false, setting),    make_column("i64n", type::INT64, true, setting),
        make_column("uuid", type::UUID, true, setting),     make_column("str", type::STRING, false, setting),
        make_column("strn", type::STRING, true, setting),   make_column("bytes", type::BYTE_ARRAY, true, setting),
        make_column("date", type::DATE, false, setting),
    };
    // The two system columns go in with their own descriptors, so the requested setting has no
    // effect on them.
    out.push_back(column_descriptor::TX_TS);
    out.push_back(column_descriptor::TOMBSTONE);
    return out;
}

TEST(column_file, file_names) {
    const std::filesystem::path dir = "seg";
    EXPECT_EQ(column_file::file_name(dir, column_descriptor("price", type::INT64, false)), dir / "price.bin");
    // System columns get their bare name, without the ".bin" suffix of ordinary ones.
    EXPECT_EQ(column_file::file_name(dir, column_descriptor::TX_TS), dir / "_tx_ts");
    EXPECT_EQ(column_file::file_name(dir, column_descriptor::TOMBSTONE), dir / "_tombstone");
    column_file f(dir, column_descriptor("a", type::STRING, true));
    // The path follows the current directory and isn't fixed at construction, so the object can be
    // pointed at a new place while keeping its column.
    f.set_directory("other");
    EXPECT_EQ(f.file_name(), std::filesystem::path("other") / "a.bin");
}

TEST(column_file, duplicate_to_links_the_file) {
    scratch_dir dir("column_file_duplicate");
    const column_descriptor d = make_column("a", type::INT64, false, compression_method::dynamic);
    write_column(dir.path, d, {make_value(d, 0), make_value(d, 1)});
    const std::filesystem::path other = dir.path / "other";
    std::filesystem::create_directory(other);
    const column_descriptor renamed = make_column("b", type::INT64, false, compression_method::dynamic);
    column_file(dir.path, d).duplicate_to(other, renamed);
    // A copy would hold equal values but fail here, as equivalent asks whether both paths lead to
    // the same file.
    EXPECT_TRUE(std::filesystem::equivalent(column_file::file_name(dir.path, d), other / "b.bin"));
    // Reading under the new descriptor works because the blocks, headers and footer carry no
    // column name.
    EXPECT_EQ(read_column(other, renamed), (std::vector<value>{make_value(d, 0), make_value(d, 1)}));
    try {
        // The target name is taken by the first call, so the second must fail and not replace it.
        column_file(dir.path, d).duplicate_to(other, renamed);
        FAIL() << "no exception";
    } catch (const errors::system_error& e) {
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test: the message has to open with the target path, not the source.
        EXPECT_EQ(std::string(e.what()).rfind((other / "b.bin").string() + ": ", 0), 0u) << e.what();
    }
}

TEST(column_file, round_trips_with_a_small_hint) {
    scratch_dir dir("column_file_round_trips");
    scoped_hint hint(4);
    for (auto setting : {compression_method::none, compression_method::dynamic}) {
        for (const auto& d : columns_under_test(setting)) {
            // The counts sit around the hint of 4: no values, a partial block, one short of full,
            // exactly full, one over, and two full blocks with a partial third.
            for (size_t count : {0, 1, 3, 4, 5, 11}) {
                SCOPED_TRACE(d.name + " with " + std::to_string(count) + " values, setting " +
                             std::to_string(static_cast<int>(setting)));
                std::vector<value> values;
                for (size_t i = 0; i < count; ++i) {
                    values.push_back(make_value(d, i));
                }
                write_column(dir.path, d, values);
                EXPECT_EQ(read_column(dir.path, d), values);

                const auto file = parsed_file::parse(read_bytes(column_file::file_name(dir.path, d)));
                // Rounds up to whole blocks: 4 values give 1 cut, 5 give 2 and 11 give 3. An
                // exactly full block must not be followed by an empty one.
                const size_t cuts = (count + 3) / 4;
                // A variable-length column writes a data block and an offsets block per cut, and a
                // nullable one adds a single bitmap for the whole file. The nullable string column
                // with 11 values therefore has 3 * 2 + 1 = 7 blocks; with no values even the
                // bitmap is left out.
                const size_t expected_blocks = cuts * (d.size == 0 ? 2 : 1) + (d.nullable && count > 0 ? 1 : 0);
                EXPECT_EQ(file.footer.num_values, count);
                EXPECT_EQ(file.footer.num_headers, expected_blocks);
                for (const auto& b : file.blocks) {
                    // Min and max need a value to point at. With 5 values in the nullable string
                    // column, the second cut holds just value 4, a null, so its data block has
                    // size 0 and must have empty meta. Blocks outside these cases aren't checked
                    // here.
                    if (b.header.original_size == 0 || d.type == type::UNDEFINED ||
                        b.header.compression_method == BLOCK_METHOD_BITMAP) {
                        EXPECT_TRUE(b.header.meta.empty());
                    }
                }
            }
        }
    }
}

TEST(column_file, empty_column_is_its_footer) {
    scratch_dir dir("column_file_empty");
    const column_descriptor d = make_column("s", type::STRING, true, compression_method::dynamic);
    write_column(dir.path, d, {});
    const auto bytes = read_bytes(column_file::file_name(dir.path, d));
    // Two 32-bit zero counts and nothing else: closing without values adds no block, header or
    // bitmap.
    EXPECT_EQ(bytes, std::vector<std::byte>(8, std::byte{0}));
    column_reader reader(column_file(dir.path, d));
    reader.load_data();
    EXPECT_EQ(reader.size(), 0u);
    // Callers may take the pointers without first checking size, so they must be non-null even
    // when there is nothing to read.
    EXPECT_NE(reader.data(), nullptr);
    EXPECT_NE(reader.boundaries(), nullptr);
}

TEST(column_file, default_hint_cuts_20000_values_into_three_blocks) {
    scratch_dir dir("column_file_default_hint");
    scoped_hint hint(8192);
    const column_descriptor fixed = make_column("i", type::INT32, false, compression_method::none);
    const column_descriptor varlen = make_column("s", type::STRING, true, compression_method::none);
    for (const auto& d : {fixed, varlen}) {
        std::vector<value> values;
        for (size_t i = 0; i < 20000; ++i) {
            values.push_back(make_value(d, i));
        }
        write_column(dir.path, d, values);
        const auto file = parsed_file::parse(read_bytes(column_file::file_name(dir.path, d)));
        std::vector<uint64_t> values_per_block;
        for (size_t k = 0; k < file.blocks.size(); ++k) {
            const auto& h = file.blocks[k].header;
            if (d.size != 0) {
                // For fixed-size columns the uncompressed size divided by the value width gives
                // the count; the INT32 column's last block is 14464 / 4 = 3616.
                values_per_block.push_back(h.original_size / d.size);
            } else if (k % 2 == 1 && h.compression_method != BLOCK_METHOD_BITMAP) {
                values_per_block.push_back(h.original_size / 8);
            }
        }
        EXPECT_EQ(values_per_block, (std::vector<uint64_t>{8192, 8192, 3616}));
        // Three blocks for the fixed-size column; three pairs and a bitmap for the nullable string
        // column.
        EXPECT_EQ(file.blocks.size(), d.size != 0 ? 3u : 7u);
        EXPECT_EQ(read_column(dir.path, d), values);
    }
}

TEST(column_file, hint_change_affects_later_blocks_only) {
    scratch_dir dir("column_file_hint_change");
    const column_descriptor d = make_column("i", type::INT64, false, compression_method::none);
    std::vector<value> values;
    {
        // The creator is built before either hint is set, so the expected sizes hold only if the
        // hint is looked up while values are added.
        column_creator creator(dir.path, d);
        scoped_hint two(2);
        for (size_t i = 0; i < 4; ++i) {
            values.push_back(make_value(d, i));
            creator.add_value(view_of(values.back()));
        }
        // Takes effect at a block boundary, as values 0 to 3 have already filled two blocks of 2.
        // The other 7 values are cut into 3, 3 and a last 1 at close.
        scoped_hint three(3);
        for (size_t i = 4; i < 11; ++i) {
            values.push_back(make_value(d, i));
            creator.add_value(view_of(values.back()));
        }
        creator.close();
    }
    const auto file = parsed_file::parse(read_bytes(column_file::file_name(dir.path, d)));
    std::vector<uint64_t> sizes;
    for (const auto& b : file.blocks) {
        sizes.push_back(b.header.original_size / 8);
    }
    EXPECT_EQ(sizes, (std::vector<uint64_t>{2, 2, 3, 3, 1}));
    EXPECT_EQ(read_column(dir.path, d), values);
}

// Builds the header expected for a block. size is the length before compression, while the
// compressed size and the hash are taken from the stored bytes, so for a compressed block the hash
// covers the compressed form. An empty meta stands for no min or max.
std::vector<std::byte> stored_block_header_bytes(uint64_t size, uint64_t method, storage_block_meta meta,
                                                 const std::vector<std::byte>& stored) {
    velmora::merge_tree::storage_block_header h;
    h.original_size = size;
    h.compressed_size = stored.size();
    h.compression_method = method;
    h.meta = meta;
    h.hash = velmora::utils::calculate_hash(stored.data(), stored.size());
    std::vector<std::byte> out;
    append(out, h);
    return out;
}

std::vector<std::byte> concat(std::initializer_list<std::vector<std::byte>> parts) {
    std::vector<std::byte> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<std::byte> footer_bytes(uint32_t values, uint32_t headers) {
    std::vector<std::byte> out;
    append(out, storage_file_footer{values, headers});
    return out;
}

TEST(column_file, golden_nullable_int32) {
    scratch_dir dir("column_file_golden_int32");
    const column_descriptor d = make_column("n", type::INT32, true, compression_method::none);
    write_column(dir.path, d, {bytes_of_int<int32_t>(1), std::nullopt, bytes_of_int<int32_t>(3)});

    // The null still takes up its 4 bytes, as zeros, so value i stays at byte 4 * i.
    const auto data = concat({bytes_of_int<int32_t>(1), bytes_of_int<int32_t>(0), bytes_of_int<int32_t>(3)});
    const auto bitmap = bytes_of_int<uint64_t>(0b010);
    // Min and max are byte positions, 0 for the value 1 and 8 for the value 3. The zeros of the
    // null at byte 4 are smaller than both but don't count as the minimum.
    const auto expected = concat({data, bitmap, stored_block_header_bytes(12, BLOCK_METHOD_STORED, {0, 8}, data),
                                  stored_block_header_bytes(8, BLOCK_METHOD_BITMAP, {}, bitmap), footer_bytes(3, 2)});
    const auto written = read_bytes(column_file::file_name(dir.path, d));
    EXPECT_EQ(written, expected);

    // The same 140 bytes spelled out, the hashes worked out apart from this code
    // base (MurmurHash3 x64 128, seed 0, of the 12 data bytes and the 8 bitmap bytes).
    const std::string golden_hex =
        "010000000000000003000000"                  // data block: 1, null as zeros, 3
        "0200000000000000"                          // bitmap block: value 1 is null
        "0c00000000000000" "0c00000000000000"       // header 0: sizes 12 and 12
        "0000000000000000"                          // method 0, stored as is
        "0000000000000000" "0800000000000000"       // min at byte 0, max at byte 8
        "66875bb810ec883a" "4639110cca6eeebe"       // hash of the data block
        "0800000000000000" "0800000000000000"       // header 1: sizes 8 and 8
        "0300000000000000"                          // method 3, null bitmap
        "ffffffffffffffff" "ffffffffffffffff"       // no min or max
        "a8c0766ca02008de" "a5778b5396e235e5"       // hash of the bitmap block
        "03000000" "02000000";                      // footer: 3 values, 2 headers
    std::vector<std::byte> golden;
    // Two hex digits make one byte. The expected bytes above come from the program's own header
    // type and hash function, so a change in either would move both sides together; this literal
    // stays put and would catch it.
    for (size_t i = 0; i < golden_hex.size(); i += 2) {
        golden.push_back(static_cast<std::byte>(std::stoi(golden_hex.substr(i, 2), nullptr, 16)));
    }
    EXPECT_EQ(written, golden);
}

TEST(column_file, golden_string_offsets_carry_across_blocks) {
    scratch_dir dir("column_file_golden_string");
    scoped_hint hint(2);
    const column_descriptor d = make_column("s", type::STRING, true, compression_method::none);
    // With a hint of 2 the cuts are {"ab", ""} and {null, "c"}. Offsets are running end positions
    // over the whole file, so the second block goes on from 2: the null adds nothing and gives 2,
    // and "c" gives 3.
    write_column(dir.path, d, {bytes_of("ab"), bytes_of(""), std::nullopt, bytes_of("c")});

    // Offsets blocks are always compressed as INT64 with the dynamic setting:
    // {2, 2} becomes a constant (naught) block, {2, 3} two variable-length integers.
    const auto data0 = bytes_of("ab");
    const std::vector<std::byte> offsets0 = {std::byte{0x00}, std::byte{0x04}, std::byte{0}, std::byte{0},
                                             std::byte{0},    std::byte{0},    std::byte{0}, std::byte{0}};
    const auto data1 = bytes_of("c");
    const std::vector<std::byte> offsets1 = {std::byte{0x02}, std::byte{0}, std::byte{0},    std::byte{0},
                                             std::byte{0},    std::byte{0}, std::byte{0},    std::byte{0},
                                             std::byte{0x04}, std::byte{0x06}};
    // Bits are numbered over the whole file and not per block, so the null, first in the second
    // cut, is bit 2.
    const auto bitmap = bytes_of_int<uint64_t>(0b0100);
    const auto expected = concat({data0, offsets0, data1, offsets1, bitmap,
                                  stored_block_header_bytes(2, BLOCK_METHOD_STORED, {1, 0}, data0),
                                  stored_block_header_bytes(16, BLOCK_METHOD_OROCH, {1, 0}, offsets0),
                                  stored_block_header_bytes(1, BLOCK_METHOD_STORED, {1, 1}, data1),
                                  stored_block_header_bytes(16, BLOCK_METHOD_OROCH, {1, 1}, offsets1),
                                  stored_block_header_bytes(8, BLOCK_METHOD_BITMAP, {}, bitmap), footer_bytes(4, 5)});
    EXPECT_EQ(read_bytes(column_file::file_name(dir.path, d)), expected);
}

TEST(column_file, explicit_flush_of_an_empty_block) {
    scratch_dir dir("column_file_empty_flush");
    const column_descriptor d = make_column("s", type::STRING, false, compression_method::dynamic);
    {
        column_creator creator(dir.path, d);
        // Unlike close on an untouched creator, an explicit flush writes the data and offsets pair
        // even with nothing buffered, and the reader has to accept such blocks.
        creator.flush();
        creator.close();
    }
    const auto file = parsed_file::parse(read_bytes(column_file::file_name(dir.path, d)));
    ASSERT_EQ(file.blocks.size(), 2u);
    for (const auto& b : file.blocks) {
        // An empty block's header equals a default-constructed one in every field, the hash
        // included.
        EXPECT_EQ(b.header, velmora::merge_tree::storage_block_header{});
    }
    EXPECT_EQ(file.footer.num_values, 0u);
    EXPECT_TRUE(read_column(dir.path, d).empty());
}

TEST(column_file, second_close_and_destructor_write_nothing) {
    scratch_dir dir("column_file_second_close");
    const column_descriptor d = make_column("i", type::INT64, true, compression_method::dynamic);
    const auto path = column_file::file_name(dir.path, d);
    std::vector<std::byte> after_close;
    {
        column_creator creator(dir.path, d);
        creator.add_value(view_of(make_value(d, 0)));
        creator.close();
        // Taken while the creator is still alive, so the bytes compared are those the first close
        // left, before the destructor has run.
        after_close = read_bytes(path);
        creator.close();
        EXPECT_EQ(read_bytes(path), after_close);
    }
    EXPECT_EQ(read_bytes(path), after_close);
}

TEST(column_file, moved_from_creator_writes_nothing) {
    scratch_dir dir("column_file_moved");
    const column_descriptor d = make_column("i", type::INT64, false, compression_method::none);
    std::vector<column_creator> creators;
    {
        column_creator creator(dir.path, d);
        creator.add_value(view_of(make_value(d, 0)));
        creators.push_back(std::move(creator));
    }
    // The moved-from creator has been destroyed by now and must not have finished the file: the
    // value and the duty to write it went to the creator in the vector.
    EXPECT_TRUE(read_bytes(column_file::file_name(dir.path, d)).empty());
    // Destroys the creator that took over. It was never closed, so its destructor has to write the
    // block and footer for the read below to succeed.
    creators.clear();
    EXPECT_EQ(read_column(dir.path, d), std::vector<value>{make_value(d, 0)});
}

TEST(column_file, fixed_size_value_of_the_wrong_length_throws) {
    scratch_dir dir("column_file_wrong_length");
    const column_descriptor d = make_column("i", type::INT32, true, compression_method::none);
    column_creator creator(dir.path, d);
    const auto three = bytes_of("abc");
    EXPECT_THROW(creator.add_value(corvane::bytes_view(three.data(), three.size())), errors::error);
    // An empty view isn't a way to write a null, even in a nullable column; it counts as a value
    // of length 0 and is refused.
    EXPECT_THROW(creator.add_value(corvane::bytes_view()), errors::error);
    creator.add_value(view_of(bytes_of_int<int32_t>(9)));
    creator.close();
    // The refused values must leave no trace in the data, the bitmap or the count, and the creator
    // stays usable after them.
    EXPECT_EQ(read_column(dir.path, d), std::vector<value>{bytes_of_int<int32_t>(9)});
}

// The min/max positions are informative: a value that the comparison refuses
// (a NUMBER beyond the big-number cap, a value of a type without an order)
// leaves its block without them, and the writer goes on with the next block.
TEST(column_file, values_the_comparison_refuses_leave_their_block_without_positions) {
    scratch_dir dir("column_file_meta_refused");
    scoped_hint hint(3);
    struct refusal_case {
        type t;
        std::vector<value> values;
    };
    const refusal_case cases[] = {
        {type::NUMBER, {bytes_of_int<int8_t>(5), value(std::vector<std::byte>(40001, std::byte{1})),
                        bytes_of_int<int8_t>(7), bytes_of_int<int8_t>(2)}},
        {type::NIL, {bytes_of_int<int8_t>(1), bytes_of_int<int8_t>(2), bytes_of_int<int8_t>(3), bytes_of_int<int8_t>(4)}},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.t));
        const column_descriptor d = make_column("c", c.t, false, compression_method::dynamic);
        write_column(dir.path, d, c.values);
        EXPECT_EQ(read_column(dir.path, d), c.values);
        const auto file = parsed_file::parse(read_bytes(column_file::file_name(dir.path, d)));
        ASSERT_EQ(file.blocks.size(), 4u);
        EXPECT_EQ(file.blocks[0].header.meta, storage_block_meta{});
        EXPECT_EQ(file.blocks[1].header.meta, storage_block_meta{});
        EXPECT_EQ(file.blocks[2].header.meta, (storage_block_meta{0, 0}));
        EXPECT_EQ(file.blocks[3].header.meta, (storage_block_meta{0, 0}));
    }
}

TEST(column_file, reserve_buffers_keeps_the_file_the_same) {
    scratch_dir dir("column_file_reserve");
    scoped_hint hint(4);
    const column_descriptor d = make_column("s", type::STRING, true, compression_method::dynamic);
    std::vector<value> values;
    for (size_t i = 0; i < 10; ++i) {
        values.push_back(make_value(d, i));
    }
    write_column(dir.path, d, values);
    const auto plain = read_bytes(column_file::file_name(dir.path, d));
    {
        // Writes to the same path as the plain run, so the bytes match only if the earlier
        // contents are replaced and not appended to. There is no close here; the destructor
        // completes the file at the end of the scope.
        column_creator creator(dir.path, d);
        creator.reserve_buffers(10, 1000);
        for (const auto& v : values) {
            creator.add_value(view_of(v));
        }
    }
    EXPECT_EQ(read_bytes(column_file::file_name(dir.path, d)), plain);
}

}  // namespace
