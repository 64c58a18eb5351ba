#include "tools/tavlin/layout_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/utils/temp_dir.h"
#include "utils/crc_constexpr.h"

namespace {

using velmora::tools::run_tavlin;

std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string RULE = std::string(84, '-') + "\n";
const std::string HEADER = "level" + blanks(7) + " | size" + blanks(8) + " | segment seqnos" + blanks(40) + "\n";
const std::string FOOTER_HEADER = "segments    " + std::string(" | max seqno") + blanks(3) + " | crc" + blanks(51) + "\n";
const std::string CONTINUATION = blanks(12) + " | " + blanks(12) + " | ";

// Little-endian 64-bit words, then a 4-byte checksum: the CRC-32C of the
// words, or `checksum` when one is given.
std::vector<char> layout_bytes(std::initializer_list<std::uint64_t> words, std::optional<std::uint32_t> checksum = {}) {
    std::vector<char> out;
    for (std::uint64_t w : words) {
        for (int i = 0; i < 8; ++i) {
            out.push_back(static_cast<char>(w >> (8 * i)));
        }
    }
    const std::uint32_t crc =
        checksum.value_or(velmora::utils::crc32(0, reinterpret_cast<const std::byte*>(out.data()), out.size()));
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(crc >> (8 * i)));
    }
    return out;
}

// Levels of 1, 0 and 9 segments; the largest number, 40, is not the last; the
// tag {ts 7, least 2, most 1}.
const std::vector<char> THREE_LEVELS = layout_bytes({3, 1, 40, 0, 9, 3, 11, 12, 13, 14, 15, 16, 17, 9, 7, 2, 1});

std::string three_levels_dump(const std::string& crc) {
    return "levels: 3\n" + RULE + HEADER + RULE +                                        //
           "0" + blanks(11) + " | 1" + blanks(11) + " | 40     \n" + RULE +               //
           "1" + blanks(11) + " | 0" + blanks(11) + " | \n" + RULE +                      //
           "2" + blanks(11) + " | 9" + blanks(11) + " | " +                               //
           "3      11     12     13     14     15     16     17     \n" +                  //
           CONTINUATION + "9      \n" + RULE +                                            //
           FOOTER_HEADER + RULE +                                                         //
           "10" + blanks(10) + " | 40" + blanks(10) + " | " + crc + blanks(54 - crc.size()) + "\n" + RULE;
}

struct run_result {
    int status;
    std::string out;
    std::string err;
};

class layout_dump : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<char>& bytes) {
        const std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    static run_result run(std::vector<const char*> argv) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = run_tavlin(static_cast<int>(argv.size()), argv.data(), out, err);
        return {status, out.str(), err.str()};
    }

    static run_result dump(const std::string& path) { return run({"tavlin", path.c_str()}); }

    velmora::test::temp_dir dir;
};

TEST_F(layout_dump, levels_of_one_none_and_nine_segments) {
    const std::string path = write("_layout_41", THREE_LEVELS);
    const std::uint32_t crc = velmora::utils::crc32(0, reinterpret_cast<const std::byte*>(THREE_LEVELS.data()),
                                                    THREE_LEVELS.size() - 4);
    const run_result r = dump(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Processing layout " + path + "\n" + three_levels_dump(fmt::format("{:x}", crc)));
}

TEST_F(layout_dump, a_bad_checksum_is_printed_all_the_same_in_hex_without_leading_zeros) {
    const std::string path = write("_layout_41", layout_bytes({3, 1, 40, 0, 9, 3, 11, 12, 13, 14, 15, 16, 17, 9, 7, 2, 1},
                                                              0x00C0FFEE));
    const run_result r = dump(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Processing layout " + path + "\n" + three_levels_dump("c0ffee"));
}

TEST_F(layout_dump, a_layout_without_levels) {
    const std::string path = write("_layout_1", layout_bytes({0, 0, 0, 0}, 0xDEADBEEF));
    const run_result r = dump(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Processing layout " + path + "\nlevels: 0\n" + RULE + HEADER + RULE + FOOTER_HEADER + RULE +
                         "0" + blanks(11) + " | 0" + blanks(11) + " | deadbeef" + blanks(46) + "\n" + RULE);
}

TEST_F(layout_dump, sixteen_segments_fill_exactly_two_lines) {
    const std::string path = write("_layout_99", layout_bytes({2, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                               15, 16, 1, 123456, 0, 0, 0},
                                                              1));
    const run_result r = dump(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Processing layout " + path + "\nlevels: 2\n" + RULE + HEADER + RULE +             //
                         "0" + blanks(11) + " | 16" + blanks(10) + " | " +                              //
                         "1      2      3      4      5      6      7      8      \n" + CONTINUATION +  //
                         "9      10     11     12     13     14     15     16     \n" + RULE +          //
                         "1" + blanks(11) + " | 1" + blanks(11) + " | 123456 \n" + RULE +               //
                         FOOTER_HEADER + RULE +                                                         //
                         "17" + blanks(10) + " | 123456" + blanks(6) + " | 1" + blanks(53) + "\n" + RULE);
}

TEST_F(layout_dump, no_argument_prints_the_usage_line) {
    const run_result named = run({"./tavlin"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "Usage: ./tavlin <layout_path>\n");
    EXPECT_EQ(named.err, "");

    // A process started without any argument, not even its name.
    const run_result nameless = run({});
    EXPECT_EQ(nameless.status, 0);
    EXPECT_EQ(nameless.out, "Usage: tavlin <layout_path>\n");
}

TEST_F(layout_dump, further_arguments_are_ignored) {
    const std::string path = write("_layout_1", layout_bytes({0, 0, 0, 0}, 0xDEADBEEF));
    const run_result one = dump(path);
    const run_result more = run({"tavlin", path.c_str(), "extra", "--help"});
    EXPECT_EQ(more.status, 0);
    EXPECT_EQ(more.out, one.out);
}

TEST_F(layout_dump, a_missing_file_fails_with_status_1) {
    const std::string path = (dir / "_layout_7").string();
    const run_result r = dump(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing layout " + path + "\n");
    EXPECT_EQ(r.err.rfind("An exception occurred:\n:", 0), 0U) << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

// Files whose counts promise more than is there: what was read is printed, then
// the error; nothing is read past the end.
TEST_F(layout_dump, lying_files_print_what_was_read_and_fail) {
    const std::string processing = "Processing layout ";
    const std::string top = "levels: 2\n" + RULE + HEADER + RULE;
    struct lie {
        const char* name;
        std::vector<char> bytes;
        std::string out_after_path;  // what follows the "Processing layout" line
        const char* error;           // the end of the error text
    };
    const lie cases[] = {
        {"empty", {}, "", "0 bytes, fewer than the 36 of a layout without levels\n"},
        {"shorter than an empty layout", std::vector<char>(35, 0), "",
         "35 bytes, fewer than the 36 of a layout without levels\n"},
        {"a level count past the end", layout_bytes({1, 0, 0, 0}), "", "1 levels cannot fit in 36 bytes\n"},
        {"a huge level count", layout_bytes({uint64_t{1} << 61, 0, 0, 0}), "",
         "2305843009213693952 levels cannot fit in 36 bytes\n"},
        {"a segment count past the end", layout_bytes({2, 1, 5, 2, 6, 0, 0, 0}),
         top + "0" + blanks(11) + " | 1" + blanks(11) + " | 5      \n" + RULE,
         "2 segments in level 1 run past the end\n"},
        {"a huge segment count", layout_bytes({2, ~uint64_t{0}, 5, 0, 0, 0, 0}), top,
         "18446744073709551615 segments in level 0 run past the end\n"},
    };
    for (const lie& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("_layout_3", c.bytes);
        const run_result r = dump(path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, processing + path + "\n" + c.out_after_path);
        EXPECT_EQ(r.err, "An exception occurred:\n:Bad layout file " + path + ": " + c.error);
    }
}

TEST_F(layout_dump, bytes_after_the_checksum_are_reported_after_the_dump) {
    std::vector<char> bytes = layout_bytes({0, 0, 0, 0}, 0xDEADBEEF);
    bytes.push_back('x');
    bytes.push_back('y');
    const std::string path = write("_layout_1", bytes);
    const run_result r = dump(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing layout " + path + "\nlevels: 0\n" + RULE + HEADER + RULE + FOOTER_HEADER + RULE +
                         "0" + blanks(11) + " | 0" + blanks(11) + " | deadbeef" + blanks(46) + "\n" + RULE);
    EXPECT_EQ(r.err, "An exception occurred:\n:Bad layout file " + path + ": 2 bytes after the checksum\n");
}

// Every truncation of a valid file fails cleanly, its output a line-wise
// prefix of the whole dump.
TEST_F(layout_dump, every_truncation_fails_with_a_prefix_of_the_dump) {
    const std::string path = write("_layout_41", THREE_LEVELS);
    const std::string whole = dump(path).out;
    for (std::size_t n = 0; n < THREE_LEVELS.size(); ++n) {
        SCOPED_TRACE(n);
        write("_layout_41", std::vector<char>(THREE_LEVELS.begin(), THREE_LEVELS.begin() + static_cast<long>(n)));
        const run_result r = dump(path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(whole.rfind(r.out, 0), 0U);
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_LT(r.out.size(), whole.size());
        EXPECT_EQ(r.err.rfind("An exception occurred:\n:Bad layout file " + path + ": ", 0), 0U) << r.err;
    }
}

}  // namespace
