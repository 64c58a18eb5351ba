// The segment dump: its exact text for segments of every printed kind of
// value, removals and NULLs, the rebuild of a missing index, and how the
// program stops at a directory it cannot open.
#include "tools/sorrin/segment_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "merge-tree/primary_index.h"
#include "tests/tools/sorrin/sample_segment.h"
#include "tests/utils/temp_dir.h"
#include "utils/file.h"

namespace {

using corvane::corvane_type;
using sorrin_test::bytes;
using sorrin_test::le;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using velmora::NO_COLUMN;

// An INT8 key, then one column of each kind the dump prints as a value.
descriptor numeric_schema() {
    return descriptor({column_descriptor("k", corvane_type::INT8, false), column_descriptor("a", corvane_type::INT16, false),
                       column_descriptor("b", corvane_type::INT32, true), column_descriptor("c", corvane_type::INT64, false),
                       column_descriptor("f", corvane_type::FLOAT, true), column_descriptor("d", corvane_type::DOUBLE, false),
                       column_descriptor("u", corvane_type::UUID, true), column_descriptor("s", corvane_type::STRING, true)},
                      {0, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN, NO_COLUMN});
}

bytes counting_uuid() {
    bytes b;
    for (int i = 0; i < 16; ++i) {
        b.push_back(static_cast<std::byte>(i == 15 ? 0xAB : i));
    }
    return b;
}

// Key -5 removed at 7 over its row at 3, key 2 with NULLs, key 100 at the limits.
std::vector<sorrin_test::sample_row> numeric_rows() {
    return {
        {7, true, {le<int8_t>(-5), {}, {}, {}, {}, {}, {}, {}}},
        {3, false,
         {le<int8_t>(-5), le<int16_t>(-300), le<int32_t>(70000), le<int64_t>(-9000000000), le<float>(1.5F),
          le<double>(3.14159265), counting_uuid(), sorrin_test::text("hi")}},
        {4, false, {le<int8_t>(2), le<int16_t>(7), {}, le<int64_t>(0), {}, le<double>(-0.25), {}, {}}},
        {5, false,
         {le<int8_t>(100), le<int16_t>(32767), le<int32_t>(-1), le<int64_t>(std::numeric_limits<int64_t>::max()),
          le<float>(1e10F), le<double>(1234567.0), bytes(16, std::byte{0xFF}), sorrin_test::text("")}},
    };
}

const std::string NUMERIC_DUMP =
    "k(int8, nullable: 0, pkey: 0/1) a(int16, nullable: 0) b(int32, nullable: 1) c(int64, nullable: 0) "
    "f(float, nullable: 1) d(double, nullable: 0) u(UUID, nullable: 1) s(UNKNOWN, nullable: 1) \n"
    "0:\t-5\t0\tNULL\t0\tNULL\t0\tNULL\tNULL\tUnimplemented   TOMBSTONE\n"
    "1:\t-5\t-300\t70000\t-9000000000\t1.5\t3.14159\t000102030405060708090a0b0c0d0eab\tUnimplemented  \t"
    "Unimplemented  \n"
    "2:\t2\t7\tNULL\t0\tNULL\t-0.25\tNULL\tNULL\tUnimplemented  \n"
    "3:\t100\t32767\t-1\t9223372036854775807\t1e+10\t1.23457e+06\tffffffffffffffffffffffffffffffff\t"
    "Unimplemented  \tUnimplemented  \n";

std::set<std::string> entries(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

TEST(segment_dump, prints_every_value_kind_removals_and_nulls) {
    velmora::test::temp_dir dir;
    sorrin_test::write_segment(dir / "1", numeric_schema(), numeric_rows());
    std::ostringstream out;
    velmora::tools::print_segment(dir / "1", out);
    EXPECT_EQ(out.str(), NUMERIC_DUMP);
}

TEST(segment_dump, the_uuid_leaves_the_stream_formatting_as_it_was) {
    velmora::test::temp_dir dir;
    sorrin_test::write_segment(dir / "1", numeric_schema(), numeric_rows());
    std::ostringstream out;
    out.fill('*');
    velmora::tools::print_segment(dir / "1", out);
    out << std::setw(4) << 26;
    EXPECT_EQ(out.str(), NUMERIC_DUMP + "**26");
}

TEST(segment_dump, names_the_other_types_and_prints_none_of_their_values) {
    // Every column type the dump does not print, each nullable, after an INT64
    // key in second key position and a DATE first key: the key index and count.
    std::vector<column_descriptor> columns{column_descriptor("day", corvane_type::DATE, false),
                                           column_descriptor("id", corvane_type::INT64, false)};
    std::vector<uint32_t> keys{0, 1};
    for (corvane_type t : {corvane_type::BOOLEAN, corvane_type::DECIMAL, corvane_type::TIME, corvane_type::DATETIME,
                           corvane_type::TIMESTAMP, corvane_type::STRING, corvane_type::BYTE_ARRAY,
                           corvane_type::PERIOD, corvane_type::DURATION, corvane_type::NUMBER}) {
        // Appended, not built with operator+, which g++ 12 at -O3 warns about wrongly.
        std::string name("t");
        name += std::to_string(static_cast<int>(t));
        columns.emplace_back(name, t, true);
        keys.push_back(NO_COLUMN);
    }
    const descriptor schema(columns, keys);
    std::vector<std::optional<bytes>> live;
    std::vector<std::optional<bytes>> nulls;
    for (const column_descriptor& c : columns) {
        live.emplace_back(bytes(c.size == 0 ? 1 : c.size, std::byte{1}));
        nulls.emplace_back();
    }
    // The second row's key sorts first: the same day, id 2 against 0x0101010101010101.
    nulls[0] = live[0];
    nulls[1] = le<int64_t>(2);
    velmora::test::temp_dir dir;
    sorrin_test::write_segment(dir / "4", schema, {{1, false, nulls}, {1, false, live}});

    std::ostringstream out;
    velmora::tools::print_segment(dir / "4", out);
    const std::string u = "\tUnimplemented  ";
    std::string live_line = "1:" + u + "\t72340172838076673";
    std::string null_line = "0:" + u + "\t2";
    for (int i = 0; i < 10; ++i) {
        live_line += u;
        null_line += "\tNULL";
    }
    EXPECT_EQ(out.str(),
              "day(DATE, nullable: 0, pkey: 0/2) id(int64, nullable: 0, pkey: 1/2) t1(UNKNOWN, nullable: 1) "
              "t8(UNKNOWN, nullable: 1) t10(TIME, nullable: 1) t11(DATETIME, nullable: 1) "
              "t12(TIMESTAMP, nullable: 1) t15(UNKNOWN, nullable: 1) t16(UNKNOWN, nullable: 1) "
              "t17(PERIOD, nullable: 1) t18(DURATION, nullable: 1) t19(UNKNOWN, nullable: 1) \n" +
                  null_line + u + "\n" + live_line + u + "\n");
}

TEST(segment_dump, rebuilds_a_missing_index_in_place_and_leaves_nothing_else) {
    velmora::test::temp_dir dir;
    const std::filesystem::path segment = dir / "1";
    sorrin_test::write_segment(segment, numeric_schema(), numeric_rows());
    const std::filesystem::path index = segment / velmora::merge_tree::primary_index::FILENAME;
    const std::vector<std::byte> written = velmora::utils::file::for_reading(index).read_as_bytes();
    const std::set<std::string> files = entries(segment);
    std::filesystem::remove(index);

    std::ostringstream out;
    velmora::tools::print_segment(segment, out);
    EXPECT_EQ(out.str(), NUMERIC_DUMP);
    EXPECT_EQ(velmora::utils::file::for_reading(index).read_as_bytes(), written);
    EXPECT_EQ(entries(segment), files);
}

TEST(segment_dump, usage_line_without_directories) {
    std::ostringstream out;
    std::ostringstream err;
    const char* argv[] = {"./sorrin", nullptr};
    EXPECT_EQ(velmora::tools::run_sorrin(1, argv, out, err), 0);
    EXPECT_EQ(out.str(), "Usage: ./sorrin <segment_directory_1> <segment_directory_2> ...\n");
    EXPECT_EQ(err.str(), "");

    std::ostringstream nameless;
    const char* empty[] = {nullptr};
    EXPECT_EQ(velmora::tools::run_sorrin(0, empty, nameless, err), 0);
    EXPECT_EQ(nameless.str(), "Usage: sorrin <segment_directory_1> <segment_directory_2> ...\n");
}

TEST(segment_dump, dumps_in_order_and_stops_at_the_first_failure) {
    velmora::test::temp_dir dir;
    sorrin_test::write_segment(dir / "1", numeric_schema(), numeric_rows());
    const std::string valid = (dir / "1").string();
    const std::string missing = (dir / "2").string();
    const std::string argv_text[] = {"sorrin", valid, missing, valid};
    const char* argv[] = {argv_text[0].c_str(), argv_text[1].c_str(), argv_text[2].c_str(), argv_text[3].c_str()};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(velmora::tools::run_sorrin(4, argv, out, err), 1);
    EXPECT_EQ(out.str(), "Processing segment " + valid + "\n" + NUMERIC_DUMP + "Processing segment " + missing + "\n");
    EXPECT_EQ(err.str().rfind("An exception occurred:\n:", 0), 0U) << err.str();
    EXPECT_NE(err.str().find(missing), std::string::npos) << err.str();
    EXPECT_EQ(err.str().back(), '\n');
}

TEST(segment_dump, a_damaged_segment_is_a_failure_after_the_lines_before_it) {
    velmora::test::temp_dir dir;
    sorrin_test::write_segment(dir / "1", numeric_schema(), numeric_rows());
    std::filesystem::resize_file(dir / "1" / "d.bin", 5);
    const std::string path = (dir / "1").string();
    const char* argv[] = {"sorrin", path.c_str()};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(velmora::tools::run_sorrin(2, argv, out, err), 1);
    EXPECT_EQ(out.str(), "Processing segment " + path + "\n");
    EXPECT_NE(err.str().find("d.bin"), std::string::npos) << err.str();
}

// A "_schema" whose names would read another column's file, or one outside
// the segment ("evil.bin" beside it reads whole), is refused before any row.
TEST(segment_dump, a_schema_with_names_unfit_for_files_is_refused) {
    struct unfit_case {
        std::string name;  // of the STRING column, 7
        std::string message;
    };
    const std::vector<unfit_case> cases{
        {"k", "Column 7 name \"k\" cannot name a file: column 0 has it too"},
        {"../evil", "Column 7 name \"../evil\" cannot name a file: it holds a '/'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::temp_dir dir;
        sorrin_test::write_segment(dir / "1", numeric_schema(), numeric_rows());
        std::filesystem::copy_file(dir / "1" / "s.bin", dir / "evil.bin");
        auto columns = numeric_schema().get_columns();
        columns[7].name = c.name;
        descriptor(columns, numeric_schema().get_column_to_pkey()).store_to_file(dir / "1" / "_schema");
        const std::string path = (dir / "1").string();
        const char* argv[] = {"sorrin", path.c_str()};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(velmora::tools::run_sorrin(2, argv, out, err), 1);
        EXPECT_EQ(out.str(), "Processing segment " + path + "\n");
        EXPECT_EQ(err.str(), "An exception occurred:\n:" + c.message + " in schema file " + path + "/_schema\n");
    }
}

}  // namespace
