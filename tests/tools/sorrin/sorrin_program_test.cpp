// The sorrin program as a user runs it: its exit status, its standard output
// and standard error, and its start without an argument vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/tools/sorrin/sample_segment.h"
#include "tests/utils/temp_dir.h"

namespace {

using corvane::corvane_type;
using sorrin_test::le;
using velmora::schema::column_descriptor;

velmora::test::program_result run(std::vector<std::string> args, const velmora::test::temp_dir& dir) {
    return velmora::test::run_program(SORRIN_PATH, std::move(args), dir.path());
}

TEST(sorrin_program, dumps_a_valid_directory_then_fails_on_a_missing_one) {
    velmora::test::temp_dir dir;
    const velmora::schema::descriptor schema(
        {column_descriptor("id", corvane_type::INT64, false), column_descriptor("v", corvane_type::INT32, true)},
        {0, velmora::NO_COLUMN});
    sorrin_test::write_segment(dir / "3", schema, {{1, false, {le<int64_t>(-1), {}}}, {9, false, {le<int64_t>(4), le<int32_t>(8)}}});
    const std::string valid = (dir / "3").string();
    const std::string missing = (dir / "4").string();

    const velmora::test::program_result r = run({"sorrin", valid, missing}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing segment " + valid +
                         "\nid(int64, nullable: 0, pkey: 0/1) v(int32, nullable: 1) \n"
                         "0:\t-1\tNULL\tUnimplemented  \n"
                         "1:\t4\t8\tUnimplemented  \n"
                         "Processing segment " + missing + "\n");
    EXPECT_EQ(r.err, "An exception occurred:\n:" + missing + "/_schema: No such file or directory\n");

    const velmora::test::program_result ok = run({"sorrin", valid}, dir);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
}

TEST(sorrin_program, usage_line_with_and_without_a_program_name) {
    velmora::test::temp_dir dir;
    const velmora::test::program_result named = run({"my-sorrin"}, dir);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "Usage: my-sorrin <segment_directory_1> <segment_directory_2> ...\n");
    EXPECT_EQ(named.err, "");

    // An empty argument vector; newer kernels pass an empty name instead.
    const velmora::test::program_result nameless = run({}, dir);
    EXPECT_EQ(nameless.status, 0);
    EXPECT_TRUE(nameless.out == "Usage: sorrin <segment_directory_1> <segment_directory_2> ...\n" ||
                nameless.out == "Usage:  <segment_directory_1> <segment_directory_2> ...\n")
        << nameless.out;
}

}  // namespace
