#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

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
using velmora::merge_tree::BLOCK_METHOD_LZ4;
using velmora::merge_tree::BLOCK_METHOD_OROCH;
using velmora::merge_tree::BLOCK_METHOD_STORED;
using velmora::merge_tree::column_creator;
using velmora::merge_tree::column_file;
using velmora::merge_tree::column_reader;
using velmora::schema::column_descriptor;
using type = corvane::corvane_type;

// The dynamic setting leaves the choice of method to each block, so the forms that appear in the
// file depend on the values and on the config switches.
column_descriptor make_column(const std::string& name, type t, bool nullable) {
    column_descriptor d(name, t, nullable);
    d.compression = compression_method::dynamic;
    return d;
}

// A nullable STRING column over several blocks with stored, LZ4 and oroch blocks.
std::vector<value> string_values() {
    // Holds both nulls and an empty string. Neither adds data bytes, so only the null bitmap keeps
    // them apart after a round trip.
    std::vector<value> values = {bytes_of("alpha"), std::nullopt, bytes_of(""), bytes_of("beta"),
                                 std::nullopt, bytes_of("gamma gamma gamma gamma gamma gamma"), bytes_of("d")};
    return values;
}

// An INT64 column whose blocks take every form: oroch (constants, small
// ranges), LZ4 (a repeated period of wide values) and stored (random values).
std::vector<value> int64_values() {
    std::vector<value> values;
    for (int i = 0; i < 4; ++i) {
        values.push_back(bytes_of_int<int64_t>(5));
    }
    for (int i = 0; i < 4; ++i) {
        // Gives -4, -1, 2 and 5, a small range with negative numbers in it.
        values.push_back(bytes_of_int<int64_t>(i * 3 - 4));
    }
    for (int i = 0; i < 4; ++i) {
        // The product is unsigned, so it wraps instead of overflowing, and the cast then makes
        // about half of the range negative.
        values.push_back(bytes_of_int<int64_t>(static_cast<int64_t>(0x9E3779B97F4A7C15ull * (i + 1))));
    }
    for (int i = 0; i < 32; ++i) {
        // The factor alternates between 1 and 2, so two wide values take turns: a 16-byte period
        // that LZ4 can match but that packs badly.
        values.push_back(bytes_of_int<int64_t>(static_cast<int64_t>(0x7F4A7C159E3779B9ull * (i % 2 + 1))));
    }
    return values;
}

// A nullable INT32 column: fixed-size blocks with nulls stored as zeros, and
// the null bitmap after them.
std::vector<value> nullable_int32_values() {
    std::vector<value> values;
    for (int32_t i = 0; i < 8; ++i) {
        // Values 1, 4 and 7 are null. Value 3 is a real zero (3 * 1000 - 3000), so it looks like a
        // null in the data block and only the bitmap tells the two apart.
        values.push_back(i % 3 == 1 ? value() : value(bytes_of_int<int32_t>(i * 1000 - 3000)));
    }
    return values;
}

// The hint is the block split used while writing; it is chosen so that each subject spans more
// than one block.
struct sweep_subject {
    column_descriptor descriptor;
    std::vector<value> values;
    size_t hint;
};

// Reading a damaged copy, whole or block by block, gives the original values
// or errors::error; any other exception, a crash or a sanitizer report fails
// the test.
// Runs the read; a refusal must be a column file error, any other exception fails.
void expect_values_or_error(const std::function<void()>& read, const std::string& what) {
    try {
        read();
    } catch (const errors::error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.rfind("Bad column file data: ", 0) == 0 ||
                    message.rfind("Invalid column file content: ", 0) == 0)
            << what << ": " << message;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": unexpected exception " << e.what();
    }
}

void expect_original_or_error(const std::filesystem::path& dir, const sweep_subject& s, const std::string& what) {
    for (const auto read : {read_column, read_column_by_blocks}) {
        expect_values_or_error([&] { EXPECT_EQ(read(dir, s.descriptor), s.values) << what; }, what);
    }
}

TEST(column_reader, corruption_sweep) {
    scratch_dir dir("column_reader_sweep");
    const sweep_subject subjects[] = {{make_column("s", type::STRING, true), string_values(), 2},
                                      {make_column("i", type::INT64, false), int64_values(), 4},
                                      {make_column("n", type::INT32, true), nullable_int32_values(), 3}};
    for (const auto& s : subjects) {
        SCOPED_TRACE(s.descriptor.name);
        {
            // The hint covers the write alone; the reads below have to take the block layout from
            // the file.
            scoped_hint hint(s.hint);
            write_column(dir.path, s.descriptor, s.values);
        }
        const auto path = column_file::file_name(dir.path, s.descriptor);
        const std::vector<std::byte> original = read_bytes(path);
        // Proves that the undamaged file reads back correctly. Without this, a reader that always
        // threw would pass the whole sweep.
        ASSERT_EQ(read_column(dir.path, s.descriptor), s.values);

        // Tries each proper prefix of the file, from the empty one to one byte short.
        for (size_t length = 0; length < original.size(); ++length) {
            write_bytes(path, std::vector<std::byte>(original.begin(), original.begin() + length));
            expect_original_or_error(dir.path, s, "truncated to " + std::to_string(length));
        }
        for (size_t at = 0; at < original.size(); ++at) {
            // Overwriting with 0x00 or 0xFF may leave a byte as it was, which is one reason the
            // original values remain a valid outcome; inverting always changes it. The
            // std::function wrappers give the three lambdas the common type a braced list needs.
            for (auto change : {std::function<std::byte(std::byte)>([](std::byte) { return std::byte{0x00}; }),
                                std::function<std::byte(std::byte)>([](std::byte) { return std::byte{0xFF}; }),
                                std::function<std::byte(std::byte)>([](std::byte b) { return ~b; })}) {
                // Starts from the original each time, so damage never adds up and a failure names
                // the one byte that caused it.
                std::vector<std::byte> damaged = original;
                damaged[at] = change(damaged[at]);
                write_bytes(path, damaged);
                expect_original_or_error(dir.path, s, "byte " + std::to_string(at) + " changed");
            }
        }
    }
}

// What the resealed sweep saw: reads that gave some values, and the distinct
// refusals (without the path), by which it shows that damage got past the hash.
struct sweep_outcomes {
    size_t read = 0;
    std::set<std::string> refusals;
};

// A damaged copy whose hashes were remade is a file that may hold other values:
// reading it gives values of the right count and sizes, or errors::error, and
// a read block by block that gives values gives the same ones; any other
// exception, a crash or a sanitizer report fails the test.
void read_resealed(const std::filesystem::path& dir, const sweep_subject& s, std::vector<std::byte> damaged,
                   const std::string& what, sweep_outcomes& outcomes) {
    reseal(damaged);
    const auto path = column_file::file_name(dir, s.descriptor);
    write_bytes(path, damaged);
    std::optional<std::vector<value>> by_blocks;
    expect_values_or_error([&] { by_blocks = read_column_by_blocks(dir, s.descriptor); }, what + ", by blocks");
    try {
        const std::vector<value> values = read_column(dir, s.descriptor);
        if (by_blocks) {
            EXPECT_EQ(*by_blocks, values) << what;
        }
        storage_file_footer footer;
        std::memcpy(&footer, damaged.data() + damaged.size() - sizeof(footer), sizeof(footer));
        EXPECT_EQ(values.size(), footer.num_values) << what;
        for (const value& v : values) {
            if (v && s.descriptor.size != 0) {
                EXPECT_EQ(v->size(), s.descriptor.size) << what;
            }
        }
        ++outcomes.read;
    } catch (const errors::error& e) {
        const std::string message = e.what();
        const std::string prefix = "Bad column file data: " + path.string() + ": ";
        if (message.rfind(prefix, 0) == 0) {
            outcomes.refusals.insert(message.substr(prefix.size()));
        } else {
            EXPECT_EQ(message.rfind("Invalid column file content: ", 0), 0u) << what << ": " << message;
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": unexpected exception " << e.what();
    }
}

bool any_refusal_contains(const sweep_outcomes& outcomes, const std::string& part) {
    return std::any_of(outcomes.refusals.begin(), outcomes.refusals.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

// Every byte and every header field damaged in turn, with the block hashes
// remade after each change, so that the damage reaches the layout checks, the
// offsets checks and the decoders of every method.
TEST(column_reader, resealed_corruption_sweep) {
    scratch_dir dir("column_reader_resealed_sweep");
    const sweep_subject subjects[] = {{make_column("s", type::STRING, true), string_values(), 2},
                                      {make_column("i", type::INT64, false), int64_values(), 4},
                                      {make_column("n", type::INT32, true), nullable_int32_values(), 3}};
    sweep_outcomes outcomes;
    for (const auto& s : subjects) {
        SCOPED_TRACE(s.descriptor.name);
        {
            scoped_hint hint(s.hint);
            write_column(dir.path, s.descriptor, s.values);
        }
        const std::vector<std::byte> original = read_bytes(column_file::file_name(dir.path, s.descriptor));
        const parsed_file parsed = parsed_file::parse(original);

        for (size_t length = 0; length < original.size(); ++length) {
            read_resealed(dir.path, s, std::vector<std::byte>(original.begin(), original.begin() + length),
                          "truncated to " + std::to_string(length), outcomes);
        }
        for (size_t at = 0; at < original.size(); ++at) {
            for (const auto change : {std::byte{0x00}, std::byte{0x01}, std::byte{0x80}, std::byte{0xFF},
                                      ~original[at], original[at] ^ std::byte{1}}) {
                std::vector<std::byte> damaged = original;
                damaged[at] = change;
                read_resealed(dir.path, s, damaged, "byte " + std::to_string(at) + " changed", outcomes);
            }
        }
        // Header fields as numbers: sizes that shift the blocks after them,
        // every method id and one past them, positions, and the value count.
        for (size_t k = 0; k < parsed.blocks.size(); ++k) {
            for (int field = 0; field < 5; ++field) {
                parsed_file edited = parsed;
                storage_block_header& header = edited.blocks[k].header;
                uint64_t* const target = field == 0   ? &header.original_size
                                         : field == 1 ? &header.compressed_size
                                         : field == 2 ? &header.compression_method
                                         : field == 3 ? &header.meta.min
                                                      : &header.meta.max;
                const uint64_t was = *target;
                for (const uint64_t now : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{4}, was - 1,
                                           was + 1, was - 8, was + 8, was * 2, was / 2, uint64_t{1} << 32,
                                           uint64_t{1} << 63, ~uint64_t{0}}) {
                    *target = now;
                    read_resealed(dir.path, s, edited.serialize(),
                                  "block " + std::to_string(k) + " field " + std::to_string(field) + " = " +
                                      std::to_string(now),
                                  outcomes);
                }
            }
        }
        for (const uint32_t count : {0u, parsed.footer.num_values - 1, parsed.footer.num_values + 1, ~0u}) {
            parsed_file edited = parsed;
            edited.footer.num_values = count;
            read_resealed(dir.path, s, edited.serialize(), "value count " + std::to_string(count), outcomes);
        }
    }
    // The damage got past the hash to the layout checks and to the decoders.
    EXPECT_GT(outcomes.read, 0u);
    EXPECT_TRUE(any_refusal_contains(outcomes, "Corrupt integer encoding")) << outcomes.refusals.size();
    EXPECT_TRUE(any_refusal_contains(outcomes, "LZ4 compressed data"));
    EXPECT_TRUE(any_refusal_contains(outcomes, "decreases"));
    EXPECT_TRUE(any_refusal_contains(outcomes, "null bitmap"));
    EXPECT_FALSE(any_refusal_contains(outcomes, "Block hash mismatch!"));
}

// Guards the sweep above: if a codec change made one of the three forms vanish from the INT64
// subject, the sweep would still pass while covering less. It uses the sweep's hint of 4 and needs
// both compression switches on in the config.
TEST(column_reader, sweep_subjects_use_every_method) {
    scratch_dir dir("column_reader_methods");
    scoped_hint hint(4);
    const column_descriptor d = make_column("i", type::INT64, false);
    write_column(dir.path, d, int64_values());
    const auto file = parsed_file::parse(read_bytes(column_file::file_name(dir.path, d)));
    std::vector<uint64_t> methods;
    for (const auto& b : file.blocks) {
        methods.push_back(b.header.compression_method);
    }
    EXPECT_NE(std::find(methods.begin(), methods.end(), BLOCK_METHOD_STORED), methods.end());
    EXPECT_NE(std::find(methods.begin(), methods.end(), BLOCK_METHOD_LZ4), methods.end());
    EXPECT_NE(std::find(methods.begin(), methods.end(), BLOCK_METHOD_OROCH), methods.end());
}

// Both files are refused by the constructor, before load_data is called. Seven bytes are too few
// to be a column file at all, while a bare footer gets as far as the consistency checks and so
// earns the other message.
TEST(column_reader, short_files) {
    scratch_dir dir("column_reader_short");
    const column_descriptor d = make_column("i", type::INT64, false);
    const auto path = column_file::file_name(dir.path, d);
    write_bytes(path, std::vector<std::byte>(7));
    try {
        column_reader reader{column_file(dir.path, d)};
        FAIL() << "no exception";
    } catch (const errors::error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid column file content: " + path.string());
    }
    std::vector<std::byte> footer;
    append(footer, storage_file_footer{0, 1});
    write_bytes(path, footer);
    try {
        column_reader reader{column_file(dir.path, d)};
        FAIL() << "no exception";
    } catch (const errors::error& e) {
        // Only the start of the message is compared, because the detail of the broken rule follows
        // the path.
        EXPECT_EQ(std::string(e.what()).rfind("Bad column file data: " + path.string(), 0), 0u) << e.what();
    }
}

// One well-formed file edited block by block (hashes kept matching), so that
// exactly one consistency rule is broken at a time.
struct edit_case {
    const char* name;
    std::vector<value> values;
    column_descriptor written;
    column_descriptor read;
    std::function<void(parsed_file&)> edit;
    const char* message_part;
};

std::vector<std::byte> u64s(std::initializer_list<uint64_t> values) {
    std::vector<std::byte> out;
    for (uint64_t v : values) {
        append(out, v);
    }
    return out;
}

// With a hint of 2, the four strings make five blocks: data, offsets, data, offsets, bitmap. The
// edits address blocks by these positions. Offsets are running totals over the whole column, here
// 2, 2 and then 2, 3.
TEST(column_reader, consistency_rules) {
    scratch_dir dir("column_reader_rules");
    // Without compression the offsets and text lie in the file as plain bytes, so an edit can
    // replace them directly.
    const column_descriptor str = [] {
        column_descriptor d("s", type::STRING, true);
        d.compression = compression_method::none;
        return d;
    }();
    // Under dynamic the pair of equal sevens in block 0 has to come out as an oroch block, because
    // the codec cases below depend on it.
    const column_descriptor i64 = make_column("s", type::INT64, true);
    const column_descriptor i64_none = [] {
        column_descriptor d("s", type::INT64, true);
        d.compression = compression_method::none;
        return d;
    }();
    const column_descriptor long_text = [] {
        column_descriptor d("s", type::STRING, false);
        d.compression = compression_method::lz4;
        return d;
    }();
    const std::vector<value> strings = {bytes_of("ab"), bytes_of(""), std::nullopt, bytes_of("c")};
    const std::vector<value> ints = {bytes_of_int<int64_t>(7), bytes_of_int<int64_t>(7), std::nullopt,
                                     bytes_of_int<int64_t>(7)};
    // Yields 200 characters, long and repetitive enough for an LZ4 block. Raising its original
    // size by 5 leaves the stored bytes and their hash intact, so the error arises in decoding.
    std::string repeated;
    for (int i = 0; i < 20; ++i) {
        repeated += "long text ";
    }
    const std::vector<value> long_value = {bytes_of(repeated)};
    const column_descriptor i64_plain = make_column("s", type::INT64, false);
    // DOUBLE is as wide as INT64, so the size rules still hold and the codec's type check is what
    // fails.
    const column_descriptor dbl = make_column("s", type::DOUBLE, true);
    const edit_case cases[] = {
        {"unknown method", strings, str, str, [](parsed_file& f) { f.blocks[0].header.compression_method = 4; },
         "Unsupported compression method"},
        {"stored block that changes size", strings, str, str, [](parsed_file& f) { f.blocks[0].header.original_size = 3; },
         "changes size"},
        {"block area longer than the blocks", strings, str, str,
         [](parsed_file& f) { f.blocks[0].stored.push_back(std::byte{1}); }, "block area"},
        {"compressed sizes overflow", strings, str, str,
         [](parsed_file& f) {
             // The first two sizes become 2^64 - 1 and 18. Their sum wraps round to 17, a
             // believable number, so the overflow has to be noticed during the addition.
             f.blocks[0].header.compressed_size = ~uint64_t{0};
             f.blocks[1].header.compressed_size = 2 + f.blocks[1].header.compressed_size;
         },
         "overflow"},
        {"bitmap in a column that is not nullable", ints, i64, i64_plain, [](parsed_file&) {}, "not nullable"},
        {"bitmap not last", strings, str, str, [](parsed_file& f) { std::swap(f.blocks[3], f.blocks[4]); }, "not the last"},
        {"two bitmaps", strings, str, str, [](parsed_file& f) { f.blocks[3] = f.blocks[4]; }, "not the last"},
        {"nullable column without its bitmap", strings, str, str, [](parsed_file& f) { f.blocks.pop_back(); },
         "no null bitmap"},
        {"bitmap of the wrong length", strings, str, str,
         [](parsed_file& f) {
             // Four values need a single 64-bit word, so a bitmap of two words is too long even
             // though its own sizes agree.
             f.blocks[4].restore(u64s({4, 0}));
             f.blocks[4].header.original_size = 16;
         },
         "null bitmap of 16 bytes"},
        {"unpaired data and offsets", strings, str, str, [](parsed_file& f) { f.blocks.erase(f.blocks.begin() + 3); },
         "paired"},
        {"offsets not covering the values", strings, str, str,
         [](parsed_file& f) {
             // One offset in place of two leaves 16 + 8 = 24 bytes, where four values need 32.
             f.blocks[3].store_raw(u64s({2}));
         },
         "offsets of 24 bytes"},
        {"decreasing offsets", strings, str, str, [](parsed_file& f) { f.blocks[3].store_raw(u64s({1, 3})); }, "decreases"},
        {"last offset short of the data", strings, str, str, [](parsed_file& f) { f.blocks[3].store_raw(u64s({2, 2})); },
         "last offset"},
        {"data not a whole number of values", ints, i64_none, i64_none,
         [](parsed_file& f) {
             // Block 0 drops from 16 bytes to 15, so the column's data no longer divides by 8.
             f.blocks[0].stored.pop_back();
             f.blocks[0].store_raw(f.blocks[0].stored);
         },
         "whole values"},
        {"integer codec block in a DOUBLE column", ints, i64, dbl, [](parsed_file&) {},
         "Unsupported data type for integer compression"},
        {"integer codec block too small", ints, i64, i64,
         [](parsed_file& f) {
             // One byte fewer than the 8-byte block that equal values compress to. The hash is
             // brought up to date, so the size check is what refuses it.
             f.blocks[0].stored.resize(7);
             f.blocks[0].restore(f.blocks[0].stored);
         },
         "impossible sizes"},
        {"LZ4 block beyond LZ4's limits", strings, str, str,
         [](parsed_file& f) {
             // 2^40 is more than LZ4's int sizes can express, so the header alone is enough to
             // reject the block.
             f.blocks[0].header.compression_method = BLOCK_METHOD_LZ4;
             f.blocks[0].header.original_size = uint64_t{1} << 40;
         },
         "LZ4's limits"},
        {"changed stored byte", strings, str, str, [](parsed_file& f) { f.blocks[2].stored[0] ^= std::byte{1}; },
         "Block hash mismatch!"},
        {"block that decodes to another size", long_value, long_text, long_text,
         [](parsed_file& f) { f.blocks[0].header.original_size += 5; }, "block 0: Error while uncompressing"},
        {"footer value count", strings, str, str, [](parsed_file& f) { f.footer.num_values += 1; }, "offsets of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            scoped_hint hint(2);
            write_column(dir.path, c.written, c.values);
        }
        const auto path = column_file::file_name(dir.path, c.written);
        // The file is written and parsed afresh for each case, so one edit cannot leak into the
        // next.
        parsed_file file = parsed_file::parse(read_bytes(path));
        c.edit(file);
        write_bytes(path, file.serialize());
        try {
            read_column(dir.path, c.read);
            ADD_FAILURE() << "no exception";
        } catch (const errors::error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Bad column file data: " + path.string(), 0), 0u) << message;
            // The rule's own wording is looked for as well, since an edit caught by some other
            // check would throw too and hide that the intended one is gone.
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        }
    }
}

// A variable-length column of two values whose LZ4 data blocks each claim the
// largest LZ4 block from 8 stored bytes: 264 bytes that would have the load
// allocate 4 GiB. LZ4 cannot expand 8 bytes that far, so the reader refuses
// the file when it is made, before any array is sized by the claims.
parsed_file lz4_claims_file() {
    parsed_file file;
    file.footer.num_values = 2;
    for (uint64_t k = 1; k <= 2; ++k) {
        parsed_file::block data;
        data.restore(std::vector<std::byte>(8, std::byte{0x11}));
        data.header.original_size = velmora::merge_tree::LZ4_MAX_BLOCK_SIZE;
        data.header.compression_method = BLOCK_METHOD_LZ4;
        file.blocks.push_back(data);
        parsed_file::block offsets;
        offsets.store_raw(u64s({k * velmora::merge_tree::LZ4_MAX_BLOCK_SIZE}));
        file.blocks.push_back(offsets);
    }
    return file;
}

TEST(column_reader, lz4_claims_beyond_what_lz4_can_decode_are_refused_before_loading) {
    scratch_dir dir("column_reader_lz4_claims");
    const column_descriptor d = make_column("s", type::STRING, false);
    const auto path = column_file::file_name(dir.path, d);
    const parsed_file file = lz4_claims_file();
    write_bytes(path, file.serialize());
    ASSERT_EQ(std::filesystem::file_size(path), 264u);
    try {
        column_reader reader{column_file(dir.path, d)};
        FAIL() << "no exception";
    } catch (const errors::error& e) {
        EXPECT_EQ(std::string(e.what()), "Bad column file data: " + path.string() +
                                             ": LZ4 block 0 claims 2113929216 bytes from 8 stored bytes, more than "
                                             "LZ4 can decode");
    }
}

// LZ4's own output for the most compressible data comes close to the limit and
// is read back.
TEST(column_reader, lz4_blocks_near_the_largest_ratio_are_read) {
    scratch_dir dir("column_reader_lz4_ratio");
    column_descriptor d("s", type::STRING, false);
    d.compression = compression_method::lz4;
    const std::vector<value> values = {std::vector<std::byte>(1 << 20, std::byte{0})};
    write_column(dir.path, d, values);
    const auto file = parsed_file::parse(read_bytes(column_file::file_name(dir.path, d)));
    ASSERT_EQ(file.blocks[0].header.compression_method, BLOCK_METHOD_LZ4);
    EXPECT_GT(file.blocks[0].header.original_size, 250 * file.blocks[0].header.compressed_size);
    EXPECT_EQ(read_column(dir.path, d), values);
}

// A load either completes or leaves nothing visible, and the same reader object can be used again
// afterwards.
TEST(column_reader, failed_load_leaves_the_reader_unloaded) {
    scratch_dir dir("column_reader_retry");
    const column_descriptor d = make_column("s", type::STRING, true);
    const std::vector<value> values = string_values();
    write_column(dir.path, d, values);
    const auto path = column_file::file_name(dir.path, d);
    const auto good = read_bytes(path);

    // Built while the file is still good, so that construction succeeds. The damage to byte 0,
    // inside the first block, comes later and must surface in load_data, which reads the blocks
    // from the file at that point.
    column_reader reader{column_file(dir.path, d)};
    auto damaged = good;
    damaged[0] ^= std::byte{1};
    write_bytes(path, damaged);
    EXPECT_THROW(reader.load_data(), errors::error);
    EXPECT_EQ(reader.data(), nullptr);
    EXPECT_EQ(reader.boundaries(), nullptr);
    EXPECT_EQ(reader.nullmap().size(), 0u);

    write_bytes(path, good);
    // The second attempt uses the same object on the repaired file, so nothing left from the
    // failed load may get in its way.
    reader.load_data();
    ASSERT_EQ(reader.size(), values.size());
    EXPECT_FALSE(reader.value(1).has_value());
    EXPECT_EQ(std::vector<std::byte>(reader.value(0)->begin(), reader.value(0)->end()), *values[0]);

    // clear() takes the reader back to the unloaded state, from which load_data fills it again,
    // null map included.
    reader.clear();
    EXPECT_EQ(reader.data(), nullptr);
    reader.load_data();
    EXPECT_EQ(reader.nullmap().size(), values.size());
}

// The bits of the last bitmap word past the value count carry no meaning on
// disk; the loaded null map has them all clear.
TEST(column_reader, null_map_bits_past_the_values_are_cleared) {
    scratch_dir dir("column_reader_nullmap_tail");
    const column_descriptor d = make_column("n", type::INT32, true);
    const std::vector<value> values = {bytes_of_int<int32_t>(1), std::nullopt, bytes_of_int<int32_t>(3)};
    write_column(dir.path, d, values);
    const auto path = column_file::file_name(dir.path, d);
    parsed_file file = parsed_file::parse(read_bytes(path));
    ASSERT_TRUE(velmora::merge_tree::is_bitset_header(file.blocks.back().header));
    file.blocks.back().restore(u64s({~uint64_t{0} << 3 | 0b010}));
    write_bytes(path, file.serialize());

    column_reader reader{column_file(dir.path, d)};
    reader.load_data();
    ASSERT_EQ(reader.nullmap().size(), 3u);
    EXPECT_EQ(reader.nullmap().data()[0], uint64_t{0b010});
    EXPECT_EQ(read_column(dir.path, d), values);
}

TEST(column_reader, non_nullable_column_has_an_empty_null_map) {
    scratch_dir dir("column_reader_nullmap");
    const column_descriptor d = make_column("i", type::INT64, false);
    write_column(dir.path, d, {bytes_of_int<int64_t>(1), bytes_of_int<int64_t>(2)});
    column_reader reader{column_file(dir.path, d)};
    reader.load_data();
    // A column without nulls gets an empty map rather than one entry per value, so code that
    // indexes the map must check its size first.
    EXPECT_EQ(reader.nullmap().size(), 0u);
    EXPECT_EQ(reader.value_bytes(1).size(), 8u);
}

// A write that fails part way (the file size limit) leaves only whole blocks
// behind, and neither close() nor the destructor adds a header table.
TEST(column_creator, failed_write_writes_no_header_table) {
    scratch_dir dir("column_creator_failed_write");
    scoped_hint hint(2);
    const column_descriptor d = make_column("s", type::STRING, true);
    std::vector<value> values;
    for (int i = 0; i < 40; ++i) {
        values.push_back(bytes_of("value number " + std::to_string(i)));
    }
    // A complete file with the same values and block split is kept for comparison with what the
    // failed write leaves.
    write_column(dir.path, d, values);
    const auto path = column_file::file_name(dir.path, d);
    const auto complete = read_bytes(path);

    constexpr rlim_t LIMIT = 100;
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write fails with an error code instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limit.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool threw = false;
    {
        // The inner scope makes the destructor run before the file is examined, so anything it
        // wrote would show up below.
        column_creator creator(dir.path, d);
        try {
            for (const auto& v : values) {
                creator.add_value(corvane::bytes_view(v->data(), v->size()));
            }
        } catch (const errors::error&) {
            threw = true;
        }
        // Once a write has failed the creator stays failed: further values, even a null, and
        // close() all throw.
        EXPECT_THROW(creator.add_value(std::nullopt), errors::error);
        EXPECT_THROW(creator.close(), errors::error);
    }
    // The limit applies to the whole process, so it is lifted before other tests write files, and
    // the old handler returns after it.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(threw);

    const auto partial = read_bytes(path);
    EXPECT_LE(partial.size(), LIMIT);
    // What remains must be an exact prefix of the complete file. The size check before it matters,
    // as std::equal with three iterators needs the second range to be at least as long.
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), complete.begin()));
    // Without a header table the leftover cannot be taken for a shorter but valid column.
    EXPECT_THROW(read_column(dir.path, d), errors::error);
}

}  // namespace
