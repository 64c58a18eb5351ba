#include "merge-tree/layout_file.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/byte_literals.h"
#include "tests/support/crash_child.h"
#include "tests/utils/temp_dir.h"
#include "utils/crc_constexpr.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace {

namespace fs = std::filesystem;
namespace fp = velmora::utils::failpoint;
using velmora::persisted_row_tag;
using velmora::rowid_t;
using velmora::seqno_t;
using velmora::merge_tree::decode_layout;
using velmora::merge_tree::encode_layout;
using velmora::merge_tree::layout;
using velmora::merge_tree::layout_reader;
using velmora::merge_tree::MAX_LAYOUT_SEQNO;

constexpr seqno_t ALL_ONES = std::numeric_limits<seqno_t>::max();
const fs::path FILE_NAME = "tree/_layout_9";

// Eight little-endian bytes per value.
std::vector<std::byte> words(std::initializer_list<uint64_t> values) {
    std::vector<std::byte> out;
    for (uint64_t v : values) {
        for (int i = 0; i < 8; i++) {
            out.push_back(static_cast<std::byte>(v >> (8 * i)));
        }
    }
    return out;
}

// The bytes followed by their CRC-32C, by the table form of the checksum.
std::vector<std::byte> sealed(std::vector<std::byte> bytes) {
    const velmora::utils::crc32_t crc = velmora::utils::crc32(0, bytes.data(), bytes.size());
    for (int i = 0; i < 4; i++) {
        bytes.push_back(static_cast<std::byte>(crc >> (8 * i)));
    }
    return bytes;
}

// The message of the errors::error that decoding `bytes` throws, empty when it decodes.
// The bytes are decoded from a heap block of exactly their size, so that the
// address sanitizer sees any read past them.
std::string decode_error(const std::vector<std::byte>& bytes) {
    const auto copy = std::make_unique<std::byte[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    try {
        decode_layout(velmora::bytes_view(copy.get(), bytes.size()), FILE_NAME);
    } catch (const errors::error& e) {
        return e.what();
    }
    return {};
}

// Levels of 1, 0 and 9 segments, numbers out of order within a level, and a tag with negative halves.
const layout SAMPLE{{{12}, {}, {3, 1, 4, 15, 9, 2, 6, 5, 35}}, persisted_row_tag(-7, rowid_t(-1, 0x0102030405060708))};

TEST(layout_file, golden_bytes) {
    struct case_t {
        const char* name;
        layout content;
        std::vector<std::byte> bytes;
    };
    const case_t cases[] = {
        // 32 zero bytes have the CRC-32C 0x8A9136AA.
        {"no levels, zero tag", layout{},
         [] {
             auto b = words({0, 0, 0, 0});
             const auto crc = velmora::test::bytes_of({0xAA, 0x36, 0x91, 0x8A});
             b.insert(b.end(), crc.begin(), crc.end());
             return b;
         }()},
        {"a segment in level 0, level 1 empty, tag {7, most 1, least 2}",
         layout{{{5}, {}}, persisted_row_tag(7, rowid_t(1, 2))}, sealed(words({2, 1, 5, 0, 7, 2, 1}))},
        {"the largest sequence number allowed", layout{{{MAX_LAYOUT_SEQNO}}, {}},
         sealed(words({1, 1, ALL_ONES - 1, 0, 0, 0}))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_layout(c.content), c.bytes) << c.name;
        EXPECT_EQ(velmora::merge_tree::layout_file_size(c.content), c.bytes.size()) << c.name;
        EXPECT_EQ(decode_layout(c.bytes, FILE_NAME), c.content) << c.name;
    }
    EXPECT_EQ(encode_layout(layout{{{5}, {}}, {}}).size(), 60u);
}

TEST(layout_file, round_trip_and_summary) {
    const layout cases[] = {
        layout{},
        layout{{{}}, {}},
        layout{{{}, {}, {}}, persisted_row_tag(std::numeric_limits<int64_t>::min(), rowid_t(1, -1))},
        SAMPLE,
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_layout(encode_layout(c), FILE_NAME), c);
    }
    EXPECT_EQ(SAMPLE.segment_count(), 10u);
    EXPECT_EQ(SAMPLE.max_seqno(), 35u);
    EXPECT_EQ(layout{}.max_seqno(), 0u);
}

TEST(layout_file, the_writer_refuses_what_no_reader_takes) {
    const layout cases[] = {
        layout{{{1, ALL_ONES}}, {}},
        layout{{{1, 2}, {3, 2}}, {}},
        layout{{{4, 4}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(encode_layout(c), errors::error);
    }
}

TEST(layout_file, names) {
    using velmora::merge_tree::is_layout_file;
    using velmora::merge_tree::make_layout_name;
    using velmora::merge_tree::parse_layout_file_name;
    EXPECT_EQ(make_layout_name("t", 12), fs::path("t/_layout_12"));
    EXPECT_EQ(make_layout_name("t", 0), fs::path("t/_layout_0"));
    EXPECT_EQ(make_layout_name("t", MAX_LAYOUT_SEQNO), fs::path("t/_layout_18446744073709551614"));
    EXPECT_THROW(make_layout_name("t", ALL_ONES), errors::error);

    const struct {
        const char* path;
        std::optional<seqno_t> expected;
    } cases[] = {
        {"_layout_12", 12},
        {"tree/dir/_layout_3", 3},
        {"_layout_007", 7},
        {"_layout_0", 0},
        {"_layout_18446744073709551614", MAX_LAYOUT_SEQNO},
        // The namer would wrap to 0 after this one.
        {"_layout_18446744073709551615", std::nullopt},
        {"_layout_18446744073709551616", std::nullopt},
        {"_layout_", std::nullopt},
        {"_layout_a", std::nullopt},
        {"_layout_-1", std::nullopt},
        {"_layout_+1", std::nullopt},
        {"_layout_5_tmp", std::nullopt},
        {"_layout_1 ", std::nullopt},
        {"layout_5", std::nullopt},
        {"_Layout_5", std::nullopt},
        {"5", std::nullopt},
        {"_layout_5/x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_layout_file_name(c.path), c.expected) << c.path;
        EXPECT_EQ(is_layout_file(c.path), c.expected.has_value()) << c.path;
    }
}

TEST(layout_file, every_truncation_is_refused_naming_the_file) {
    const std::vector<std::byte> whole = encode_layout(SAMPLE);
    for (size_t size = 0; size < whole.size(); size++) {
        const std::string error = decode_error({whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)});
        EXPECT_NE(error.find(FILE_NAME.string()), std::string::npos) << size << ": " << error;
    }
    // Resealed, a cut file gets past the checksum and meets the count checks.
    for (size_t size = 4; size < whole.size(); size++) {
        const std::vector<std::byte> cut = sealed({whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size - 4)});
        const std::string error = decode_error(cut);
        EXPECT_NE(error.find("Bad layout file " + FILE_NAME.string()), std::string::npos) << size << ": " << error;
    }
}

TEST(layout_file, every_flipped_bit_is_a_checksum_error) {
    const std::vector<std::byte> whole = encode_layout(SAMPLE);
    for (size_t i = 0; i < whole.size(); i++) {
        for (int bit = 0; bit < 8; bit++) {
            std::vector<std::byte> bad = whole;
            bad[i] ^= static_cast<std::byte>(1 << bit);
            EXPECT_EQ(decode_error(bad), "Checksum error in layout file: " + FILE_NAME.string()) << i << "." << bit;
        }
    }
}

TEST(layout_file, sealed_but_inconsistent_content_is_refused) {
    const auto tag = words({0, 0, 0});
    const auto with_tag = [&](std::vector<std::byte> head) {
        head.insert(head.end(), tag.begin(), tag.end());
        return sealed(std::move(head));
    };
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        const char* message;  // part of the error's text
    } cases[] = {
        {"more levels than bytes", with_tag(words({1})), "1 levels cannot fit in 36 bytes"},
        {"a level count that overflows a size", with_tag(words({ALL_ONES, 0})), "levels cannot fit"},
        {"a segment count past the end", with_tag(words({1, 2, 5})), "2 segments in level 0 run past the end"},
        {"a count that takes a later level's count", with_tag(words({2, 1, 5})), "segments in level 0"},
        {"a count whose size in bytes wraps to 0", with_tag(words({1, uint64_t{1} << 61, 1, 2})),
         "run past the end"},
        {"bytes after the checksum", sealed(words({0, 0, 0, 0, 0})), "8 bytes after the checksum"},
        {"sequence number 2^64-1", with_tag(words({1, 1, ALL_ONES})), "out of range"},
        {"a segment in two levels", with_tag(words({2, 1, 8, 1, 8})), "segment 8 is listed twice"},
    };
    for (const auto& c : cases) {
        const std::string error = decode_error(c.bytes);
        EXPECT_NE(error.find("Bad layout file " + FILE_NAME.string() + ": "), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(layout_file, the_reader_walks_each_field_without_checking_the_checksum) {
    std::vector<std::byte> bytes = encode_layout(SAMPLE);
    bytes.back() ^= std::byte{0x40};
    layout_reader reader(bytes, FILE_NAME);
    ASSERT_EQ(reader.level_count(), 3u);
    for (const auto& level : SAMPLE.levels) {
        EXPECT_EQ(reader.read_level(), level);
    }
    EXPECT_EQ(reader.levels_left(), 0u);
    EXPECT_EQ(reader.read_tag(), SAMPLE.last_persisted);
    EXPECT_EQ(reader.read_checksum(), velmora::merge_tree::layout_checksum(bytes) ^ 0x40000000u);
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(layout_file, the_reader_refuses_a_count_at_the_step_that_reads_it) {
    // Level 0 is whole; level 1 claims more numbers than the file has.
    const std::vector<std::byte> bytes = sealed(words({2, 1, 5, 3, 6, 0, 0, 0}));
    layout_reader reader(bytes, FILE_NAME);
    EXPECT_EQ(reader.read_level(), std::vector<seqno_t>{5});
    EXPECT_THROW(reader.read_level(), errors::error);

    const std::vector<std::byte> no_room_for_levels = sealed(words({5, 0, 0, 0}));
    EXPECT_THROW(layout_reader(no_room_for_levels, FILE_NAME), errors::error);
}

class layout_file_on_disk : public testing::Test {
protected:
    void TearDown() override { fp::disarm_all(); }

    const velmora::test::temp_dir dir;
    const fs::path path = velmora::merge_tree::make_layout_name(dir.path(), 4);
};

TEST_F(layout_file_on_disk, save_load_and_replace) {
    using velmora::merge_tree::load_layout_file;
    using velmora::merge_tree::save_layout_file;
    save_layout_file(path, SAMPLE);
    EXPECT_EQ(load_layout_file(path), SAMPLE);
    // A save under the name of the current layout replaces it whole.
    const layout next{{{40}}, persisted_row_tag(8, rowid_t(0, 1))};
    save_layout_file(path, next);
    EXPECT_EQ(load_layout_file(path), next);
    EXPECT_EQ(fs::file_size(path), velmora::merge_tree::layout_file_size(next));
    EXPECT_FALSE(fs::exists(path.string() + "_tmp"));
    EXPECT_THROW(load_layout_file(dir / "_layout_5"), errors::system_error);
}

TEST_F(layout_file_on_disk, a_failed_save_keeps_the_old_layout) {
    using velmora::merge_tree::load_layout_file;
    using velmora::merge_tree::save_layout_file;
    for (const char* point : {"layout.before_write", "layout.after_write", "layout.after_file_sync"}) {
        save_layout_file(path, SAMPLE);
        const fp::scoped_arming arming(point, fp::action::fail);
        EXPECT_THROW(save_layout_file(path, layout{}), errors::system_error) << point;
        EXPECT_EQ(fp::passes(point), 1u) << point;
        EXPECT_EQ(load_layout_file(path), SAMPLE) << point;
        EXPECT_FALSE(fs::exists(path.string() + "_tmp")) << point;
    }
}

// A process that dies anywhere in a save leaves the old layout or the new one
// under the name: a save that reuses the current name is no torn rewrite.
TEST_F(layout_file_on_disk, a_crash_at_any_step_of_a_save_leaves_a_whole_layout) {
    using velmora::merge_tree::load_layout_file;
    using velmora::merge_tree::save_layout_file;
    const layout next{{{40}, {12, 13}}, persisted_row_tag(8, rowid_t(0, 1))};
    const struct {
        const char* point;
        bool renamed;
    } cases[] = {
        {"layout.before_write", false}, {"file.write", false},    {"layout.after_write", false},
        {"file.sync", false},           {"layout.after_file_sync", false}, {"layout.after_rename", true},
        {"directory.sync", true},       {"layout.after_directory_sync", true},
    };
    for (const auto& c : cases) {
        const unsigned crashes = velmora::test::crash_at_every_pass(
            c.point, [&] { save_layout_file(path, SAMPLE); }, [&] { save_layout_file(path, next); },
            [&](unsigned) { EXPECT_EQ(load_layout_file(path), c.renamed ? next : SAMPLE) << c.point; });
        EXPECT_EQ(crashes, 1u) << c.point;
    }
}

TEST_F(layout_file_on_disk, the_walk_finds_layout_files_under_their_own_names) {
    using velmora::merge_tree::find_layout_files;
    using velmora::merge_tree::found_layout;
    using velmora::merge_tree::highest_seqno_on_disk;
    EXPECT_TRUE(find_layout_files(dir.path()).empty());
    EXPECT_EQ(highest_seqno_on_disk(dir.path()), 0u);
    for (const char* name : {"_layout_3", "_layout_12", "_layout_007", "_layout_7", "_layout_12_tmp", "schema",
                             "name", "dropped", "_layout_18446744073709551615"}) {
        std::ofstream(dir / name).put('x');
    }
    for (const char* name : {"9", "_layout_20", "0015x"}) {
        fs::create_directory(dir / name);
    }
    const std::vector<found_layout> expected = {
        {12, dir / "_layout_12"}, {7, dir / "_layout_007"}, {7, dir / "_layout_7"}, {3, dir / "_layout_3"}};
    EXPECT_EQ(find_layout_files(dir.path()), expected);
    // Every name on disk counts, whatever its kind and whether it could be loaded.
    EXPECT_EQ(highest_seqno_on_disk(dir.path()), ALL_ONES);
    fs::remove(dir / "_layout_18446744073709551615");
    EXPECT_EQ(highest_seqno_on_disk(dir.path()), 20u);
    fs::remove(dir / "_layout_20");
    EXPECT_EQ(highest_seqno_on_disk(dir.path()), 12u);
    fs::create_directory(dir / "0015");
    EXPECT_EQ(highest_seqno_on_disk(dir.path()), 15u);
}

TEST_F(layout_file_on_disk, remove) {
    using velmora::merge_tree::remove_layout_file;
    velmora::merge_tree::save_layout_file(path, SAMPLE);
    {
        const fp::scoped_arming arming("layout.before_remove", fp::action::fail);
        EXPECT_THROW(remove_layout_file(path), errors::system_error);
        EXPECT_TRUE(fs::exists(path));
    }
    remove_layout_file(path);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NO_THROW(remove_layout_file(path));
    fs::create_directories(path / "inside");
    EXPECT_THROW(remove_layout_file(path), errors::system_error);
    EXPECT_TRUE(fs::exists(path / "inside"));
}

}  // namespace
