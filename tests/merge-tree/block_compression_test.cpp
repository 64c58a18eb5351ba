/*
 * Exercises the compression of column data blocks: choosing a method, filling the block header,
 * checking the hash and decoding. Small generators build inputs whose best method is known;
 * compress and compress_data pick a method from the setting, the value type and two config
 * switches, and decompress has to give the input back. The switches live in a config object shared
 * by the tests, so a test whose result depends on them sets them through a guard. Other tests pass
 * in damaged, mislabelled or oversized blocks and expect an exception, with the hash compared
 * before any decoder runs when a block header is given.
 */
#include "merge-tree/block_compression.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "common/config.h"
#include "utils/exceptions.h"

namespace {

using velmora::compression_method;
using velmora::merge_tree::BLOCK_METHOD_BITMAP;
using velmora::merge_tree::BLOCK_METHOD_LZ4;
using velmora::merge_tree::BLOCK_METHOD_OROCH;
using velmora::merge_tree::BLOCK_METHOD_STORED;
using velmora::merge_tree::compressed_buffer;
using velmora::merge_tree::storage_block_header;
using velmora::merge_tree::storage_block_meta;
using type = corvane::corvane_type;

// Sets the two compression switches for one test and restores them after.
class switches {
public:
    // The initializer list reads the old settings before the body overwrites them, so the
    // destructor can put back what was there. Guards that overlap must be nested, since each one
    // restores the state it found.
    switches(bool lz4, bool oroch)
        : old_lz4(velmora::config::get_config().is_lz4_enabled()),
          old_oroch(velmora::config::get_config().is_oroch_enabled()) {
        velmora::config::get_config().set_lz4_enabled(lz4);
        velmora::config::get_config().set_oroch_enabled(oroch);
    }
    ~switches() {
        velmora::config::get_config().set_lz4_enabled(old_lz4);
        velmora::config::get_config().set_oroch_enabled(old_oroch);
    }
    // A copy would write the saved settings back a second time, perhaps over those of a later
    // guard, so copying is ruled out.
    switches(const switches&) = delete;
    switches& operator=(const switches&) = delete;

private:
    bool old_lz4;
    bool old_oroch;
};

// Copies the values' memory as it lies, in the machine's own byte order, so T must be trivially
// copyable. Three int32_t values become 12 bytes.
template <typename T>
std::vector<std::byte> to_bytes(const std::vector<T>& values) {
    std::vector<std::byte> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The view points into the vector and owns nothing, so the vector must outlive it and keep its
// size meanwhile.
corvane::bytes_view view(const std::vector<std::byte>& bytes) {
    return corvane::bytes_view(bytes.data(), bytes.size());
}

// Eight INT64 values of 5: oroch makes 8 bytes of them, LZ4 cannot beat that.
std::vector<std::byte> constant_int64() { return to_bytes(std::vector<int64_t>(8, 5)); }

// Full-range random INT64 values: neither method shrinks them.
std::vector<std::byte> random_int64() {
    // The fixed seed yields the same 512 values (4096 bytes) on each run, which keeps the expected
    // method stable.
    std::mt19937_64 gen(7);
    std::vector<int64_t> values(512);
    for (auto& v : values) {
        v = static_cast<int64_t>(gen());
    }
    return to_bytes(values);
}

// A short repeated period: LZ4 beats the 3-bit packing of oroch.
std::vector<std::byte> periodic_int32() {
    // The values run 0, 1, 2, 3, 0, 1 and so on, 4000 bytes in all. LZ4 can cover nearly all of it
    // with matches 16 bytes back, while the cost of packing grows with the number of values.
    std::vector<int32_t> values(1000);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int32_t>(i % 4);
    }
    return to_bytes(values);
}

// Repeated text: LZ4 only, oroch declines strings.
std::vector<std::byte> repeated_text() {
    // The 13-character phrase taken 50 times gives 650 bytes.
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "column block ";
    }
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// One row of the decision table. The value type is given apart from the bytes and need not fit
// them: the row "oroch of a double" labels INT64 bytes as DOUBLE, so its stored result comes from
// the type alone.
struct decision_case {
    const char* name;
    compression_method setting;
    bool lz4_on;
    bool oroch_on;
    std::vector<std::byte> (*input)();
    type value_type;
    uint64_t expected_method;
};

// The rows pin three rules: the switches steer only the dynamic setting, dynamic keeps the smaller
// of the enabled forms, and a form that is not shorter than the input gives way to a stored block.
TEST(block_compression, decision_table) {
    const decision_case cases[] = {
        {"none ignores everything", compression_method::none, true, true, constant_int64, type::INT64,
         BLOCK_METHOD_STORED},
        {"dynamic prefers the smaller oroch", compression_method::dynamic, true, true, constant_int64,
         type::INT64, BLOCK_METHOD_OROCH},
        {"dynamic with oroch off", compression_method::dynamic, true, false, constant_int64, type::INT64,
         BLOCK_METHOD_LZ4},
        {"dynamic with lz4 off", compression_method::dynamic, false, true, constant_int64, type::INT64,
         BLOCK_METHOD_OROCH},
        {"dynamic with both off", compression_method::dynamic, false, false, constant_int64, type::INT64,
         BLOCK_METHOD_STORED},
        {"dynamic prefers the smaller lz4", compression_method::dynamic, true, true, periodic_int32, type::INT32,
         BLOCK_METHOD_LZ4},
        {"dynamic stores what does not shrink", compression_method::dynamic, true, true, random_int64,
         type::INT64, BLOCK_METHOD_STORED},
        {"dynamic text", compression_method::dynamic, true, true, repeated_text, type::STRING, BLOCK_METHOD_LZ4},
        {"dynamic text with lz4 off", compression_method::dynamic, false, true, repeated_text, type::STRING,
         BLOCK_METHOD_STORED},
        {"lz4 ignores its switch", compression_method::lz4, false, false, constant_int64, type::INT64,
         BLOCK_METHOD_LZ4},
        {"lz4 of what does not shrink", compression_method::lz4, true, true, random_int64, type::INT64,
         BLOCK_METHOD_STORED},
        {"oroch ignores its switch", compression_method::oroch, false, false, periodic_int32, type::INT32,
         BLOCK_METHOD_OROCH},
        {"oroch of a string", compression_method::oroch, true, true, repeated_text, type::STRING,
         BLOCK_METHOD_STORED},
        {"oroch of a double", compression_method::oroch, true, true, constant_int64, type::DOUBLE,
         BLOCK_METHOD_STORED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row and destroyed at the end of the iteration, so no row sees the
        // switches of the one before.
        switches s(c.lz4_on, c.oroch_on);
        const std::vector<std::byte> input = c.input();
        const auto block = velmora::merge_tree::compress(view(input), c.value_type, storage_block_meta{}, c.setting);
        EXPECT_EQ(block.header.compression_method, c.expected_method);
        EXPECT_EQ(block.header.original_size, input.size());
        // A stored block has equal sizes, while a compressed one must be strictly smaller; a form
        // of the same length as the input would only add decoding work.
        if (c.expected_method == BLOCK_METHOD_STORED) {
            EXPECT_EQ(block.header.compressed_size, input.size());
        } else {
            EXPECT_LT(block.header.compressed_size, input.size());
        }
        // Decoding goes by the method in the header, not by the switches. The row "lz4 ignores its
        // switch" decodes an LZ4 block while LZ4 is switched off.
        std::vector<std::byte> decoded(input.size());
        velmora::merge_tree::decompress(decoded.data(), block.data.get(), c.value_type, block.header);
        EXPECT_EQ(decoded, input);
    }
}

// Eight equal values shrink from 64 bytes to 8. LZ4 is switched off so that dynamic has only oroch
// to weigh against storing.
TEST(block_compression, oroch_block_of_a_constant_is_eight_bytes) {
    switches s(false, true);
    const std::vector<std::byte> input = constant_int64();
    const auto block =
        velmora::merge_tree::compress(view(input), type::INT64, storage_block_meta{}, compression_method::dynamic);
    // These two checks are fatal because the copy below reads exactly 8 bytes through a raw
    // pointer.
    ASSERT_EQ(block.header.compression_method, BLOCK_METHOD_OROCH);
    ASSERT_EQ(block.header.compressed_size, 8u);
    const std::vector<std::byte> stored(block.data.get(), block.data.get() + 8);
    const std::vector<std::byte> expected = {std::byte{0x00}, std::byte{0x0A}, std::byte{0}, std::byte{0},
                                             std::byte{0},    std::byte{0},    std::byte{0}, std::byte{0}};
    // Comparing the bytes themselves, not just a round trip, makes the test fail if encoder and
    // decoder change together and the stored format shifts.
    EXPECT_EQ(stored, expected);
}

// A lone INT64 is 8 bytes, the size that the block of eight constants reaches above, so there is
// nothing to gain. The value comes back stored even though oroch was asked for by name.
TEST(block_compression, single_int64_is_never_an_oroch_block) {
    const std::vector<std::byte> input = to_bytes(std::vector<int64_t>{42});
    const auto buffer = velmora::merge_tree::compress_data(view(input), type::INT64, compression_method::oroch);
    EXPECT_EQ(buffer.compression_method, BLOCK_METHOD_STORED);
    EXPECT_EQ(buffer.compressed_size, 8u);
}

// Values whose LZ4 and oroch forms have the same length: a short period of
// small numbers with random interruptions, searched over seeds (the lengths
// depend on the LZ4 version, so no fixed input is assumed).
std::vector<std::byte> find_tie() {
    for (uint32_t seed = 0; seed < 20000; ++seed) {
        std::mt19937 gen(seed);
        // The draws give a period of 1 to 8, a length of 8 to 127 values and a range of 1 to 2^19.
        // Their order is part of the recipe: swapping two draws changes what each seed produces.
        const size_t period = 1 + gen() % 8;
        const size_t n = 8 + gen() % 120;
        const uint32_t range = 1u << (gen() % 20);
        std::vector<int32_t> pattern(period);
        for (auto& v : pattern) {
            v = static_cast<int32_t>(gen() % range);
        }
        std::vector<int32_t> values(n);
        for (size_t i = 0; i < n; ++i) {
            // About one value in four is replaced by a random one, which breaks up the LZ4 matches
            // and moves the two lengths towards each other.
            values[i] = gen() % 4 == 0 ? static_cast<int32_t>(gen() % range) : pattern[i % period];
        }
        const auto bytes = to_bytes(values);
        const auto lz4 = velmora::merge_tree::compress_lz4(view(bytes));
        const auto oroch = velmora::merge_tree::compress_data(view(bytes), type::INT32, compression_method::oroch);
        // compress_data falls back to a stored block when oroch saves nothing, so the method is
        // checked before the sizes; otherwise a stored length could pass for a tie.
        if (lz4 && oroch.compression_method == BLOCK_METHOD_OROCH && lz4->compressed_size == oroch.compressed_size) {
            return bytes;
        }
    }
    // An empty result means that no seed gave a tie; the caller turns it into a test failure.
    return {};
}

TEST(block_compression, tie_goes_to_lz4) {
    const std::vector<std::byte> input = find_tie();
    ASSERT_FALSE(input.empty()) << "no input found whose two forms tie";
    // Both methods must be enabled, or dynamic would have a single candidate and the tie would
    // never be decided.
    switches s(true, true);
    const auto buffer = velmora::merge_tree::compress_data(view(input), type::INT32, compression_method::dynamic);
    EXPECT_EQ(buffer.compression_method, BLOCK_METHOD_LZ4);
}

// Empty input gives the same header under each of the four settings: zero sizes, the stored method
// and the fixed hash for empty data. The meta {3, 4} passed in is dropped, and no data is
// allocated.
TEST(block_compression, empty_block_header) {
    const storage_block_meta meta{3, 4};
    for (auto setting : {compression_method::none, compression_method::dynamic, compression_method::lz4,
                         compression_method::oroch}) {
        const auto block = velmora::merge_tree::compress(corvane::bytes_view(), type::INT64, meta, setting);
        EXPECT_EQ(block.header.original_size, 0u);
        EXPECT_EQ(block.header.compressed_size, 0u);
        EXPECT_EQ(block.header.compression_method, BLOCK_METHOD_STORED);
        EXPECT_TRUE(block.header.meta.empty());
        EXPECT_EQ(block.header.hash, velmora::utils::empty_hash);
        EXPECT_EQ(block.data, nullptr);
        // Null source and destination are accepted here because the header says there is nothing
        // to check or copy.
        EXPECT_NO_THROW(velmora::merge_tree::decompress(nullptr, nullptr, type::INT64, block.header));
    }
}

// The hash covers the stored bytes, here the LZ4 form, not the original text. A reader can
// therefore verify a block before decoding it. The meta is carried over unchanged.
TEST(block_compression, header_of_a_block) {
    const std::vector<std::byte> input = repeated_text();
    const storage_block_meta meta{1, 2};
    const auto block = velmora::merge_tree::compress(view(input), type::STRING, meta, compression_method::lz4);
    EXPECT_EQ(block.header.meta, meta);
    EXPECT_EQ(block.header.hash, velmora::utils::calculate_hash(block.data.get(), block.header.compressed_size));
}

// A bitset header describes raw 64-bit words: two words are 16 bytes, and both sizes say so. The
// method value marks the block as a bitset, and a default-constructed header does not count as
// one.
TEST(block_compression, bitset_header) {
    const std::vector<std::byte> words = to_bytes(std::vector<uint64_t>{5, 1});
    const storage_block_header header = velmora::merge_tree::make_bitset_header(words.data(), words.size());
    EXPECT_EQ(header.original_size, 16u);
    EXPECT_EQ(header.compressed_size, 16u);
    EXPECT_EQ(header.compression_method, BLOCK_METHOD_BITMAP);
    EXPECT_TRUE(header.meta.empty());
    EXPECT_EQ(header.hash, velmora::utils::calculate_hash(words.data(), words.size()));
    EXPECT_TRUE(velmora::merge_tree::is_bitset_header(header));
    EXPECT_FALSE(velmora::merge_tree::is_bitset_header(storage_block_header{}));
}

// Every method: a changed stored byte is caught by the hash, and the
// destination is left untouched because no decoder ran.
TEST(block_compression, hash_is_checked_before_decoding) {
    struct method_case {
        compression_method setting;
        std::vector<std::byte> (*input)();
        type value_type;
    };
    // Each setting is paired with an input it really applies to, so the stored, LZ4 and oroch
    // paths are all reached and none falls back to another.
    const method_case cases[] = {{compression_method::none, random_int64, type::INT64},
                                 {compression_method::lz4, repeated_text, type::STRING},
                                 {compression_method::oroch, periodic_int32, type::INT32}};
    for (const auto& c : cases) {
        const std::vector<std::byte> input = c.input();
        const auto block = velmora::merge_tree::compress(view(input), c.value_type, storage_block_meta{}, c.setting);
        // Tries the first, a middle and the last stored byte. The zero is spelled uint64_t{0}
        // because the elements of a braced list in a range-for must share one type.
        for (uint64_t at : {uint64_t{0}, block.header.compressed_size / 2, block.header.compressed_size - 1}) {
            std::vector<std::byte> stored(block.data.get(), block.data.get() + block.header.compressed_size);
            stored[at] ^= std::byte{0x01};
            // The 0xAB fill makes stray writes visible; a zeroed destination could hide a decoder
            // that had written zeros.
            std::vector<std::byte> destination(input.size(), std::byte{0xAB});
            try {
                velmora::merge_tree::decompress(destination.data(), stored.data(), c.value_type, block.header);
                ADD_FAILURE() << "no hash mismatch at byte " << at;
            } catch (const errors::error& e) {
                EXPECT_STREQ(e.what(), "Block hash mismatch!");
            }
            EXPECT_EQ(destination, std::vector<std::byte>(input.size(), std::byte{0xAB}));
        }
    }
}

// The hash takes a 64-bit length: a block of 2^31 bytes or more is hashed
// whole, its last byte included, and is not refused. Zero pages mapped on
// demand stand in for the data, so the test costs no real memory.
TEST(block_compression, blocks_past_two_gigabytes_are_hashed_whole) {
    // 2^31 + 8 is 2147483656, which a signed 32-bit length cannot hold, and it is still a whole
    // number of 64-bit words.
    const size_t size = (size_t{1} << 31) + 8;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<std::byte*>(mapping);
    const storage_block_header header = velmora::merge_tree::make_bitset_header(bytes, size);
    EXPECT_EQ(header.compressed_size, size);
    EXPECT_NO_THROW(velmora::merge_tree::check_block_hash(bytes, header));
    // Only the last byte changes, so a hash that stopped short of the full length would still
    // match. The write touches a single page.
    bytes[size - 1] = std::byte{1};
    EXPECT_THROW(velmora::merge_tree::check_block_hash(bytes, header), errors::error);
    ::munmap(mapping, size);
}

// The cast brings in a value that the named settings do not cover, and the message has to report
// its number.
TEST(block_compression, unsupported_setting) {
    const std::vector<std::byte> input = constant_int64();
    try {
        velmora::merge_tree::compress_data(view(input), type::INT64, static_cast<compression_method>(4));
        FAIL() << "no exception";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "Unsupported compression method 4");
    }
}

// The destination gets as many bytes as the buffer claims to decode to, which is the room a
// decoder may count on. Claims too large to allocate therefore cannot go through this helper.
void expect_decode_error(const compressed_buffer& buffer, type value_type, const char* message) {
    std::vector<std::byte> destination(buffer.size);
    try {
        velmora::merge_tree::decompress(destination.data(), buffer, value_type);
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Only compressed_size follows the real bytes; size and method are whatever the caller claims.
// With no block header there is no hash check in front, so a false claim reaches the decoder's own
// checks.
compressed_buffer make_buffer(const std::vector<std::byte>& stored, uint64_t size, uint64_t method) {
    compressed_buffer buffer;
    buffer.data = std::make_unique<std::byte[]>(stored.size());
    std::memcpy(buffer.data.get(), stored.data(), stored.size());
    buffer.size = size;
    buffer.compressed_size = stored.size();
    buffer.compression_method = method;
    return buffer;
}

// Each call alters one property of a valid block, so its error can have a single cause. The first
// keeps the true size of 64 bytes and changes only the value type.
TEST(block_compression, bad_blocks_fail_cleanly) {
    switches s(true, true);
    const std::vector<std::byte> ints = constant_int64();
    const auto oroch = velmora::merge_tree::compress_data(view(ints), type::INT64, compression_method::oroch);
    const std::vector<std::byte> oroch_bytes(oroch.data.get(), oroch.data.get() + oroch.compressed_size);
    expect_decode_error(make_buffer(oroch_bytes, 64, BLOCK_METHOD_OROCH), type::DOUBLE,
                        "Unsupported data type for integer compression");
    expect_decode_error(make_buffer(oroch_bytes, 64, 5), type::INT64, "Unsupported compression method");

    const std::vector<std::byte> text = repeated_text();
    const auto lz4 = velmora::merge_tree::compress_lz4(view(text));
    ASSERT_TRUE(lz4);
    const std::vector<std::byte> lz4_bytes(lz4->data.get(), lz4->data.get() + lz4->compressed_size);
    // The text is 650 bytes. A claim of 651 lets LZ4 finish but leaves the count one short, while
    // a claim of 649 makes LZ4 itself run out of room, hence two different messages.
    expect_decode_error(make_buffer(lz4_bytes, text.size() + 1, BLOCK_METHOD_LZ4), type::STRING,
                        "Error while uncompressing LZ4 compressed data - uncompressed size mismatch");
    expect_decode_error(make_buffer(lz4_bytes, text.size() - 1, BLOCK_METHOD_LZ4), type::STRING,
                        "Failed to uncompress LZ4 compressed data");
    // Sizes beyond LZ4's int parameters are refused before LZ4 sees them.
    compressed_buffer huge = make_buffer(lz4_bytes, 0, BLOCK_METHOD_LZ4);
    // 2^33 cut down to 32 bits would be 0 and look harmless, so the range check has to be made on
    // the 64-bit value. The null destination relies on the refusal coming before any write.
    huge.size = uint64_t{1} << 33;
    EXPECT_THROW(velmora::merge_tree::decompress(nullptr, huge, type::STRING), errors::error);
    // The decoded size is made valid again, so that only the compressed length of 2^32 is out of
    // range.
    huge.size = text.size();
    huge.compressed_size = uint64_t{1} << 32;
    EXPECT_THROW(velmora::merge_tree::decompress(nullptr, huge, type::STRING), errors::error);
}

TEST(block_compression, lz4_refuses_inputs_above_its_limit) {
    // Only the length is looked at; the bytes behind the view are never read.
    const std::byte one{0};
    // Too much input is reported by an empty result, not by an exception, so a caller can go on to
    // another form.
    EXPECT_FALSE(velmora::merge_tree::compress_lz4(
        corvane::bytes_view(&one, velmora::merge_tree::LZ4_MAX_BLOCK_SIZE + 1)));
}

TEST(block_compression, round_trip_of_every_integer_width) {
    std::mt19937_64 gen(3);
    // The sample argument only carries the type T into the generic lambda; its value is not used.
    auto check = [&](auto sample, type value_type) {
        using T = decltype(sample);
        std::vector<T> values(300);
        for (auto& v : values) {
            // Narrowing also yields negative numbers for the smallest type: 200 becomes -56 as an
            // int8_t.
            v = static_cast<T>(gen() % 1000);
        }
        const auto bytes = to_bytes(values);
        // The switches are left as configured. Whichever method dynamic ends up with is recorded
        // in the buffer, and the round trip must hold for it.
        for (auto setting : {compression_method::dynamic, compression_method::oroch, compression_method::lz4}) {
            const auto buffer = velmora::merge_tree::compress_data(view(bytes), value_type, setting);
            std::vector<std::byte> decoded(bytes.size());
            velmora::merge_tree::decompress(decoded.data(), buffer, value_type);
            EXPECT_EQ(decoded, bytes);
        }
    };
    check(int8_t{}, type::INT8);
    check(int16_t{}, type::INT16);
    check(int32_t{}, type::INT32);
    check(int64_t{}, type::INT64);
}

}  // namespace
