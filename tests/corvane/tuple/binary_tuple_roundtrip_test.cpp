// Property: any row of valid values builds into a tuple of exactly
// 1 + n*w + (sum of the claims) bytes, with w chosen from that sum, and parses
// back into the same row.
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/corvane/tuple/random_tuple.h"

namespace {

using namespace tuple_test;

std::size_t expected_width(std::size_t value_area) {
    if (value_area < 256) {
        return 1;
    }
    return value_area < 65536 ? 2 : 4;
}

TEST(binary_tuple_roundtrip, random_rows_of_every_type) {
    random_values random(20261221);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const std::size_t n = random.below(24);
        const std::vector<element> row = random.row(n);
        SCOPED_TRACE(iteration);

        binary_tuple_builder builder(static_cast<tuple_num_t>(n));
        const std::vector<std::byte>& tuple = build(builder, row);
        std::size_t value_area = 0;
        for (const element& e : row) {
            value_area += gauge(e);
        }
        const std::size_t w = expected_width(value_area);
        ASSERT_EQ(tuple.size(), 1 + n * w + value_area);
        ASSERT_EQ(std::size_t{1} << static_cast<unsigned>(tuple[0]), w);

        binary_tuple_parser parser(static_cast<tuple_num_t>(n), bytes_view(tuple));
        ASSERT_EQ(parser.get_size(), tuple.size());
        for (std::size_t i = 0; i < n; ++i) {
            const bytes_view bytes = parser.get_next();
            ASSERT_EQ(bytes.size(), gauge(row[i])) << "element " << i;
            ASSERT_TRUE(reads_back_as(row[i], decode(row[i], bytes)))
                << "element " << i << " kind " << row[i].index() << " bytes " << to_hex(bytes);
        }
        EXPECT_EQ(parser.num_parsed_elements(), static_cast<tuple_num_t>(n));
    }
}

// A builder is reused: a short tuple after a long one has its own width and size.
TEST(binary_tuple_roundtrip, reused_builder_starts_afresh) {
    binary_tuple_builder builder(1);
    const std::vector<element> long_row{std::vector<std::byte>(70000, std::byte{1})};
    EXPECT_EQ(build(builder, long_row).size(), 1 + 4 + 70000U);
    const std::vector<element> short_row{std::int64_t{5}};
    EXPECT_EQ(to_hex(build(builder, short_row)), "00 01 05");
}

// The parser views the bytes it is given: a temporary byte vector or string,
// freed before the first read, is refused at compile time.
static_assert(!std::is_constructible_v<binary_tuple_parser, tuple_num_t, std::vector<std::byte>&&>);
static_assert(!std::is_constructible_v<binary_tuple_parser, tuple_num_t, std::string&&>);
static_assert(std::is_constructible_v<binary_tuple_parser, tuple_num_t, const std::vector<std::byte>&>);
static_assert(std::is_constructible_v<binary_tuple_parser, tuple_num_t, std::string&>);
static_assert(std::is_constructible_v<binary_tuple_parser, tuple_num_t, bytes_view>);

}  // namespace
