// The tavlin program as a user runs it: its exit status, its standard output
// and standard error, and its start without an argument vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/utils/temp_dir.h"

namespace {

velmora::test::program_result run(std::vector<std::string> args, const velmora::test::temp_dir& dir) {
    return velmora::test::run_program(TAVLIN_PATH, std::move(args), dir.path());
}

TEST(tavlin_program, dumps_a_layout_file) {
    velmora::test::temp_dir dir;
    // One level holding segment 5, the tag, and a checksum that is not checked.
    std::vector<char> bytes;
    for (std::uint64_t w : {1, 1, 5, 0, 0, 0}) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<char>(w >> (8 * i)));
        }
    }
    bytes.insert(bytes.end(), {'\x78', '\x56', '\x34', '\x12'});
    const std::string path = (dir / "_layout_5").string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const velmora::test::program_result r = run({"tavlin", path}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string rule = std::string(84, '-') + "\n";
    EXPECT_EQ(r.out, "Processing layout " + path + "\nlevels: 1\n" + rule +
                         "level        | size         | segment seqnos" + std::string(40, ' ') + "\n" + rule +
                         "0            | 1            | 5      \n" + rule +
                         "segments     | max seqno    | crc" + std::string(51, ' ') + "\n" + rule +
                         "1            | 5            | 12345678" + std::string(46, ' ') + "\n" + rule);
}

TEST(tavlin_program, usage_line_with_and_without_a_program_name) {
    velmora::test::temp_dir dir;
    const velmora::test::program_result named = run({"my-tavlin"}, dir);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "Usage: my-tavlin <layout_path>\n");
    EXPECT_EQ(named.err, "");

    // An empty argument vector; newer kernels pass an empty name instead.
    const velmora::test::program_result nameless = run({}, dir);
    EXPECT_EQ(nameless.status, 0);
    EXPECT_TRUE(nameless.out == "Usage: tavlin <layout_path>\n" || nameless.out == "Usage:  <layout_path>\n")
        << nameless.out;
}

TEST(tavlin_program, a_failure_exits_with_status_1_and_its_message_on_standard_error) {
    velmora::test::temp_dir dir;
    const std::string missing = (dir / "_layout_9").string();
    const velmora::test::program_result r = run({"tavlin", missing}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing layout " + missing + "\n");
    EXPECT_EQ(r.err.rfind("An exception occurred:\n:", 0), 0U) << r.err;
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

}  // namespace
