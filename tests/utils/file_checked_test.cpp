/*
 * Checks a data file that is paired with a side file holding one 4-byte CRC-32C per region of
 * data. Writing marks the regions it touches, make_checksums writes the entries of marked regions,
 * and check compares the data with the entries. So a test that changes data has to call
 * make_checksums before check can succeed. Expected entries come from a separate bitwise CRC, and
 * the files are read back through the plain file class.
 */
#include "utils/file_checked.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "utils/exceptions.h"

namespace {

using velmora::utils::file;
using velmora::utils::file_checked;

// Region r covers data bytes r * R up to, but not including, (r + 1) * R, and its entry is at byte
// 4 * r of the side file.
constexpr size_t R = file_checked::REGION_SIZE_DEFAULT;

// Bit by bit, independent of the library's two implementations.
uint32_t reference_crc32c(const std::vector<std::byte>& data, size_t from, size_t to) {
    // Starting from all ones and inverting at the end makes the CRC of an empty range 0, the value
    // expected for a marked region without data.
    uint32_t reg = 0xFFFFFFFF;
    for (size_t i = from; i < to; ++i) {
        reg ^= static_cast<uint32_t>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 1) != 0 ? (reg >> 1) ^ 0x82F63B78 : reg >> 1;
        }
    }
    return ~reg;
}

std::vector<std::byte> pattern(size_t n, unsigned seed) {
    std::vector<std::byte> data(n);
    for (size_t i = 0; i < n; ++i) {
        // i * 7 alone repeats every 256 bytes; the i >> 11 term shifts the pattern every 2048
        // bytes.
        data[i] = static_cast<std::byte>((i * 7 + seed + (i >> 11)) & 0xFF);
    }
    return data;
}

std::vector<std::byte> content(const std::filesystem::path& path) {
    return file::for_reading(path).read_as_bytes();
}

// The side file's entries, decoded little-endian.
std::vector<uint32_t> entries(const std::filesystem::path& path) {
    const auto bytes = content(path);
    std::vector<uint32_t> result(bytes.size() / 4);
    for (size_t r = 0; r < result.size(); ++r) {
        for (size_t i = 0; i < 4; ++i) {
            result[r] |= static_cast<uint32_t>(bytes[4 * r + i]) << (8 * i);
        }
    }
    return result;
}

// The entries a correct side file holds for this data.
std::vector<uint32_t> expected_entries(const std::vector<std::byte>& data) {
    std::vector<uint32_t> result;
    for (size_t start = 0; start < data.size(); start += R) {
        // The last region may be short and is summed over the bytes it has. Empty data gives no
        // entries.
        result.push_back(reference_crc32c(data, start, std::min(start + R, data.size())));
    }
    return result;
}

void put(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    file::for_writing(path).write(bytes.data(), bytes.size());
}

class file_checked_test : public ::testing::Test {
protected:
    // Declared before the two paths because members are initialised in this order and both paths
    // are built from it.
    velmora::test::temp_dir dir;
    const std::filesystem::path data_path = dir / "data";
    const std::filesystem::path side_path = dir / "data.crc";
};

TEST_F(file_checked_test, full_region_write_marks_the_next_region) {
    const auto data = pattern(R, 1);
    {
        auto f = file_checked::create(data_path, side_path);
        f.write(0, data.data(), data.size());
        f.make_checksums();
        EXPECT_TRUE(f.check());
        f.sync();
    }
    // Region 1 starts at the end of the data: its entry is the CRC of no bytes.
    EXPECT_EQ(entries(side_path), (std::vector<uint32_t>{reference_crc32c(data, 0, R), 0}));
    EXPECT_EQ(content(data_path), data);
}

TEST_F(file_checked_test, only_marked_regions_are_written) {
    // 10 bytes starting 2 bytes before the end of region 1 touch regions 1 and 2.
    const auto bytes = pattern(10, 2);
    auto f = file_checked::for_writing(data_path, side_path);
    f.seek(2 * R - 2);
    f.write(velmora::bytes_view(bytes.data(), bytes.size()));
    f.make_checksums();

    // The file is 2 * R - 2 + 10 = 2 * R + 8 bytes long, and the part skipped by the seek reads as
    // zeros.
    std::vector<std::byte> data(2 * R + 8);
    std::memcpy(data.data() + 2 * R - 2, bytes.data(), bytes.size());
    const auto all = expected_entries(data);
    // Entry 0 is a hole: region 0 was never marked.
    EXPECT_EQ(entries(side_path), (std::vector<uint32_t>{0, all[1], all[2]}));
    // Region 0 is full of zero bytes, whose CRC is not 0, so the hole in the side file does not
    // match it.
    EXPECT_FALSE(f.check());

    // A length of 0 still marks the region that holds the offset.
    f.mark_as_dirty(0, 0);
    f.make_checksums();
    EXPECT_EQ(entries(side_path), all);
    EXPECT_TRUE(f.check());
}

TEST_F(file_checked_test, many_regions_match_the_reference) {
    const auto data = pattern(3 * R + 12345, 3);
    auto f = file_checked::for_reading_and_writing(data_path, side_path);
    // The two writes follow each other at the file position and go through different overloads;
    // both touch region 0.
    f.write(data.data(), 5);
    f.write(velmora::bytes_view(data.data() + 5, data.size() - 5));
    f.make_checksums();
    auto expected = expected_entries(data);
    EXPECT_EQ(entries(side_path), expected);
    EXPECT_TRUE(f.check());
    f.close();
    // A second close must do nothing.
    f.close();
    EXPECT_EQ(f.native_fd(), -1);
    EXPECT_EQ(f.native_fd_checksum(), -1);

    // Reopened for reading, nothing is dirty and the side file is kept.
    const auto reader = file_checked::for_reading(data_path, side_path);
    reader.make_checksums();
    EXPECT_EQ(entries(side_path), expected);
    EXPECT_TRUE(reader.check());
}

TEST_F(file_checked_test, check_detects_damage) {
    const auto data = pattern(2 * R + 100, 4);
    {
        auto f = file_checked::create(data_path, side_path);
        f.write(data.data(), data.size());
        f.make_checksums();
    }
    const auto good_side = content(side_path);
    // 2 * R + 100 bytes make three regions, so three entries of 4 bytes.
    ASSERT_EQ(good_side.size(), 12u);

    struct case_t {
        const char* name;
        size_t flip_at;      // data byte to flip, or SIZE_MAX
        size_t side_length;  // bytes of the side file kept
        bool extra_entry;
        bool valid;
    };
    // Entries beyond the data are accepted, but each region needs a whole one: 8 bytes lack entry
    // 2, and 11 leave it one byte short.
    const case_t cases[] = {
        {"intact", SIZE_MAX, 12, false, true},
        {"extra entries", SIZE_MAX, 12, true, true},
        {"first byte flipped", 0, 12, false, false},
        {"last byte of region 1 flipped", 2 * R - 1, 12, false, false},
        {"last byte flipped", data.size() - 1, 12, false, false},
        {"entry missing", SIZE_MAX, 8, false, false},
        {"entry cut short", SIZE_MAX, 11, false, false},
        {"empty side file", SIZE_MAX, 0, false, false},
    };
    for (const auto& c : cases) {
        // Each case starts again from the good data and side file, so damage does not add up.
        auto damaged = data;
        if (c.flip_at != SIZE_MAX) {
            damaged[c.flip_at] ^= std::byte{0x01};
        }
        put(data_path, damaged);
        std::vector<std::byte> side(good_side.begin(), good_side.begin() + static_cast<long>(c.side_length));
        if (c.extra_entry) {
            side.insert(side.end(), 4, std::byte{0xEE});
        }
        put(side_path, side);
        EXPECT_EQ(file_checked::for_reading(data_path, side_path).check(), c.valid) << c.name;
    }
}

TEST_F(file_checked_test, empty_data_checks_whatever_the_side_file_holds) {
    put(side_path, pattern(4, 5));
    const auto f = file_checked::for_writing(data_path, side_path);
    // No data means no regions to compare, so the arbitrary entry does not matter.
    EXPECT_TRUE(f.check());
    f.make_checksums();  // nothing marked: nothing written
    EXPECT_EQ(content(side_path), pattern(4, 5));
}

TEST_F(file_checked_test, factories) {
    // Write-only factories still open the data for reading, so checksumming works.
    for (auto factory : {&file_checked::create, &file_checked::for_writing}) {
        // create refuses an existing data file, as the throw after the loop shows, so the file is
        // removed before each pass.
        std::filesystem::remove(data_path);
        const auto f = factory(data_path, side_path);
        EXPECT_EQ(::fcntl(f.native_fd(), F_GETFL) & O_ACCMODE, O_RDWR);
        EXPECT_EQ(::fcntl(f.native_fd_checksum(), F_GETFL) & O_ACCMODE, O_RDWR);
        f.write("abc", 3);
        f.make_checksums();
        EXPECT_TRUE(f.check());
    }
    EXPECT_THROW(file_checked::create(data_path, side_path), errors::system_error);
    // Has to come before the next line, where for_writing empties the data file.
    EXPECT_EQ(file_checked::for_reading_and_writing(data_path, side_path).read_as_string(), "abc");
    EXPECT_EQ(file_checked::for_writing(data_path, side_path).size(), 0u);
    // The side file is never emptied by opening.
    EXPECT_EQ(content(side_path).size(), 4u);
    EXPECT_THROW(file_checked::for_reading(dir / "missing", side_path), errors::system_error);
}

TEST_F(file_checked_test, marked_region_past_the_end_fails) {
    auto f = file_checked::for_writing(data_path, side_path);
    f.write("abc", 3);
    // Marks region 3 although the data ends after 3 bytes, so make_checksums finds nothing to read
    // there.
    f.mark_as_dirty(3 * R, 1);
    try {
        f.make_checksums();
        FAIL() << "nothing thrown";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "unexpected end of file");
    }
    // The regions before it were written.
    const std::vector<std::byte> abc{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    EXPECT_EQ(entries(side_path).at(0), reference_crc32c(abc, 0, 3));

    // Offset plus length would wrap around to 0, so the call has to throw and not mark region 0.
    EXPECT_THROW(f.mark_as_dirty(UINT64_MAX, 1), errors::error);
}

}  // namespace
