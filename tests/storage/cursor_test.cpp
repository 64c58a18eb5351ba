#include "storage/cursor.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "schema/derived_schema.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_schema.h"
#include "tests/storage/cursor_test_util.h"
#include "utils/exceptions.h"

namespace velmora::test {
namespace {

using storage::corvane_aggregate;
using storage::corvane_aggregate_call;
using storage::corvane_aggregate_function;
using storage::corvane_table_scan;
using storage::cursor;

constexpr std::size_t CAP = cursor::MAX_BUF_SIZE;

corvane_table_scan scan_of(std::initializer_list<std::size_t> columns, std::size_t n = 3) {
    corvane_table_scan scan{utils::bitset(n)};
    for (std::size_t c : columns) {
        scan.req_columns.set(c);
    }
    return scan;
}

// The size of the binary tuple of (k, s) with a string of `length` bytes.
std::size_t ks_tuple_size(std::size_t length) {
    const schema::descriptor out = schema::make_output_schema(kvs_schema(), scan_of({0, 2}).req_columns);
    const storage::tuple_schema layout(out);
    storage::tuple_builder builder(layout);
    const std::int64_t k = 1;
    const std::string s(length, 'x');
    const tuple_view row = {bytes_view(reinterpret_cast<const std::byte*>(&k), sizeof(k)),
                            bytes_view(reinterpret_cast<const std::byte*>(s.data()), s.size())};
    return builder.build(row).size();
}

// A string for which the tuple of (k, s) is exactly `size` bytes.
std::string string_for_tuple_size(std::size_t size) {
    for (std::size_t length = size; length > 0; length--) {
        if (ks_tuple_size(length) == size) {
            return std::string(length, 's');
        }
    }
    ADD_FAILURE() << "no string gives a tuple of " << size << " bytes";
    return {};
}

struct page_case {
    const char* name;
    std::vector<std::size_t> tuple_sizes;          // one row each, keys 0, 1, ...
    std::vector<std::vector<std::int64_t>> pages;  // the keys on each page gathered
    std::size_t final_capacity;
};

class cursor_page_test : public testing::TestWithParam<page_case> {};

TEST_P(cursor_page_test, rows_are_laid_out_and_split_into_pages) {
    const page_case& pc = GetParam();
    memory_table table;
    for (std::size_t i = 0; i < pc.tuple_sizes.size(); i++) {
        table.add({std::int64_t(i), std::monostate{}, string_for_tuple_size(pc.tuple_sizes[i])});
    }
    cursor c(&table, 10, scan_of({0, 2}));
    ASSERT_EQ(c.get_buf_capacity(), CAP);

    std::vector<std::vector<std::int64_t>> pages;
    while (c.has_next_page()) {
        const corvane::bytes_view page = c.fill_next_page();
        ASSERT_EQ(page.data(), c.get_buf_ptr());
        ASSERT_EQ(page.size(), c.get_buf_capacity());
        const decoded_page decoded = decode_page(c, page);
        std::vector<std::int64_t> keys;
        std::size_t expected_offset = 4;
        for (std::size_t r = 0; r < decoded.rows.size(); r++) {
            const auto key = std::get<std::int64_t>(decoded.rows[r][0]);
            keys.push_back(key);
            EXPECT_EQ(decoded.offsets[r], expected_offset);
            const auto size = static_cast<std::size_t>(read_int32(page.data() + decoded.offsets[r]));
            EXPECT_EQ(size, pc.tuple_sizes[key]);
            EXPECT_EQ(std::get<std::string>(decoded.rows[r][1]).size(),
                      string_for_tuple_size(pc.tuple_sizes[key]).size());
            expected_offset += 4 + size;
        }
        pages.push_back(keys);
        ASSERT_LE(pages.size(), pc.tuple_sizes.size() + 1) << "the cursor does not end";
    }
    EXPECT_EQ(pages, pc.pages);
    EXPECT_EQ(c.get_buf_capacity(), pc.final_capacity);

    // Once exhausted, a page gathered anyway is empty.
    EXPECT_FALSE(c.has_next_page());
    EXPECT_EQ(read_int32(c.fill_next_page().data()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    layouts, cursor_page_test,
    testing::Values(page_case{"empty_table", {}, {}, CAP},
                    page_case{"three_rows_on_one_page", {100, 100, 100}, {{0, 1, 2}}, CAP},
                    page_case{"row_filling_an_empty_page", {CAP - 8, 100}, {{0}, {1}}, CAP},
                    page_case{"oversized_row_grows_the_buffer", {CAP, 100}, {{}, {0}, {1}}, CAP + 8},
                    page_case{"row_not_fitting_behind_others", {100, CAP - 58, 40}, {{0}, {1, 2}}, CAP},
                    page_case{"oversized_row_behind_others", {100, CAP + 1000}, {{0}, {}, {1}}, CAP + 1008}),
    [](const testing::TestParamInfo<page_case>& info) { return info.param.name; });

TEST(cursor_test, has_next_page_keeps_the_row_it_looks_at) {
    memory_table table;
    for (std::int64_t k = 0; k < 5; k++) {
        table.add({k, k * 10, std::monostate{}});
    }
    cursor c(&table, 10);
    EXPECT_EQ(c.get_output_schema().get_columns(), kvs_schema().get_columns());
    EXPECT_EQ(c.get_output_schema().num_pkey_columns(), 1u);
    ASSERT_TRUE(c.has_next_page());
    ASSERT_TRUE(c.has_next_page());  // no second row taken
    const std::vector<plain_row> rows = decode_page(c, c.fill_next_page()).rows;
    ASSERT_EQ(rows.size(), 5u);
    for (std::int64_t k = 0; k < 5; k++) {
        EXPECT_EQ(rows[k], (plain_row{k, k * 10, std::monostate{}}));
    }
    EXPECT_FALSE(c.has_next_page());
}

TEST(cursor_test, projection_yields_chosen_columns_in_column_order) {
    memory_table table;
    table.add({std::int64_t{1}, std::int64_t{2}, std::string("one")});
    table.add({std::int64_t{3}, std::monostate{}, std::monostate{}});
    cursor c(&table, 10, scan_of({2, 0}));
    const schema::descriptor& out = c.get_output_schema();
    ASSERT_EQ(out.num_columns(), 2u);
    EXPECT_EQ(out.get_column_name(0), "k");
    EXPECT_EQ(out.get_column_name(1), "s");
    EXPECT_EQ(out.num_pkey_columns(), 0u);
    EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{1}, std::string("one")},
                                                {std::int64_t{3}, std::monostate{}}}));
}

TEST(cursor_test, projection_of_a_column_past_the_schema_is_refused) {
    memory_table table;
    try {
        cursor c(&table, 10, scan_of({0, 3}, 64));
        FAIL() << "the cursor was made";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "Invalid projection column index.");
    }
    EXPECT_TRUE(table.requested.empty());
    // Unset bits past the schema are only length.
    cursor c(&table, 10, scan_of({1}, 64));
    EXPECT_EQ(c.get_output_schema().num_columns(), 1u);
}

TEST(cursor_test, table_without_pipeline_has_no_rows) {
    memory_table table;
    table.add({std::int64_t{1}, std::monostate{}, std::monostate{}});
    table.null_pipeline = true;
    cursor plain(&table, 10);
    EXPECT_FALSE(plain.has_next_page());
    EXPECT_EQ(read_int32(plain.fill_next_page().data()), 0);
    cursor grouped(&table, 10, corvane_aggregate{utils::bitset(), {{-1, corvane_aggregate_function::AGG_COUNT, false}}});
    EXPECT_EQ(drain(grouped), (std::vector<plain_row>{{std::int64_t{0}}}));
}

TEST(cursor_test, failure_is_reported_again_instead_of_later_rows) {
    memory_table table;
    for (std::int64_t k = 0; k < 6; k++) {
        table.add({k, std::monostate{}, std::monostate{}});
    }
    table.fail_at = 3;
    {
        cursor c(&table, 10);
        ASSERT_TRUE(c.has_next_page());
        EXPECT_THROW(c.fill_next_page(), std::runtime_error);
        EXPECT_THROW(c.fill_next_page(), std::runtime_error);
        EXPECT_THROW(c.has_next_page(), std::runtime_error);
    }
    {
        // A failure of the look-ahead sticks as well.
        table.fail_at = 0;
        cursor c(&table, 10);
        EXPECT_THROW(c.has_next_page(), std::runtime_error);
        EXPECT_THROW(c.has_next_page(), std::runtime_error);
        EXPECT_THROW(c.fill_next_page(), std::runtime_error);
    }
}

TEST(cursor_test, realloc_buf_gives_a_zeroed_buffer_of_the_size) {
    memory_table table;
    table.add({std::int64_t{7}, std::monostate{}, std::monostate{}});
    cursor c(&table, 10);
    c.realloc_buf(4);
    EXPECT_EQ(c.get_buf_capacity(), 4u);
    EXPECT_EQ(c.get_buf_ptr()[3], std::byte{0});
    // Too small for a page header: the next page gets a full buffer again.
    ASSERT_TRUE(c.has_next_page());
    const decoded_page page = decode_page(c, c.fill_next_page());
    EXPECT_EQ(c.get_buf_capacity(), CAP);
    EXPECT_EQ(page.rows.size(), 1u);
}

// Aggregations over: k 0..9, v = k % 3 (NULL for k = 9), s = "a" for even k.
class cursor_aggregate_test : public testing::Test {
protected:
    void SetUp() override {
        for (std::int64_t k = 0; k < 10; k++) {
            table.add({k, k == 9 ? cell() : cell(k % 3), k % 2 == 0 ? cell(std::string("a")) : cell()});
        }
    }

    static utils::bitset group_of(std::initializer_list<std::size_t> columns, std::size_t n = 3) {
        utils::bitset set(n);
        for (std::size_t c : columns) {
            set.set(c);
        }
        return set;
    }

    memory_table table;
};

TEST_F(cursor_aggregate_test, groups_yield_only_the_aggregate_values) {
    cursor c(&table, 10,
             corvane_aggregate{group_of({1}),
                               {{-1, corvane_aggregate_function::AGG_COUNT, false},
                                {0, corvane_aggregate_function::AGG_SUM, false},
                                {2, corvane_aggregate_function::AGG_COUNT, false},
                                {0, corvane_aggregate_function::AGG_MAX, false}}});
    const schema::descriptor& out = c.get_output_schema();
    ASSERT_EQ(out.num_columns(), 4u);
    EXPECT_EQ(out.get_column_name(0), "count(*)");
    EXPECT_EQ(out.get_column_name(1), "sum(k)");
    EXPECT_EQ(out.get_column_name(2), "count(s)");
    EXPECT_EQ(out.get_column_name(3), "max(k)");
    EXPECT_EQ(out.num_pkey_columns(), 0u);
    for (uint32_t i = 0; i < out.num_columns(); i++) {
        EXPECT_TRUE(out.get_column_info(i).nullable);
    }
    // The pipeline reads only the columns the calls and groups need.
    ASSERT_EQ(table.requested.size(), 1u);
    EXPECT_EQ(table.requested[0], group_of({0, 1, 2}));
    // Groups in key order, NULL first: {9}, {0,3,6}, {1,4,7}, {2,5,8}.
    EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{1}, std::int64_t{9}, std::int64_t{0}, std::int64_t{9}},
                                                {std::int64_t{3}, std::int64_t{9}, std::int64_t{2}, std::int64_t{6}},
                                                {std::int64_t{3}, std::int64_t{12}, std::int64_t{1}, std::int64_t{7}},
                                                {std::int64_t{3}, std::int64_t{15}, std::int64_t{2}, std::int64_t{8}}}));
}

TEST_F(cursor_aggregate_test, group_positions_follow_the_required_columns) {
    // Required columns {1, 2}: the group column 2 is the second of each source row.
    cursor c(&table, 10, corvane_aggregate{group_of({2}), {{1, corvane_aggregate_function::AGG_SUM, false}}});
    ASSERT_EQ(table.requested.size(), 1u);
    EXPECT_EQ(table.requested[0], group_of({1, 2}));
    // s NULL: k 1,3,5,7,9 -> v 1+0+2+1 ; s "a": k 0,2,4,6,8 -> v 0+2+1+0+2.
    EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{4}}, {std::int64_t{5}}}));
}

TEST_F(cursor_aggregate_test, empty_tables_and_group_sets) {
    memory_table empty;
    const std::vector<corvane_aggregate_call> count = {{-1, corvane_aggregate_function::AGG_COUNT, false}};
    {
        cursor c(&empty, 10, corvane_aggregate{utils::bitset(), count});
        EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{0}}}));
    }
    {
        // Words with no bit set still make a grouping: no rows, no groups.
        cursor c(&empty, 10, corvane_aggregate{utils::bitset(64), {{0, corvane_aggregate_function::AGG_COUNT, false}}});
        EXPECT_FALSE(c.has_next_page());
    }
    {
        cursor c(&table, 10, corvane_aggregate{utils::bitset(), count});
        EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::int64_t{10}}}));
    }
}

TEST_F(cursor_aggregate_test, min_and_max_of_strings_that_prefix_one_another) {
    // Group v 0 meets the values longest first, group v 1 shortest first.
    memory_table strings;
    const char* texts[] = {"abcd", "ab", ""};
    for (std::int64_t k = 0; k < 3; k++) {
        strings.add({k, std::int64_t{0}, std::string(texts[k])});
        strings.add({k + 3, std::int64_t{1}, std::string(texts[2 - k])});
    }
    cursor c(&strings, 10,
             corvane_aggregate{group_of({1}),
                               {{2, corvane_aggregate_function::AGG_MIN, false},
                                {2, corvane_aggregate_function::AGG_MAX, false}}});
    EXPECT_EQ(drain(c), (std::vector<plain_row>{{std::string(), std::string("abcd")},
                                                {std::string(), std::string("abcd")}}));
}

TEST_F(cursor_aggregate_test, bad_requests_are_refused) {
    struct bad_case {
        const char* name;
        corvane_aggregate request;
        const char* message;
    };
    const bad_case cases[] = {
        {"call column past the schema",
         {utils::bitset(), {{3, corvane_aggregate_function::AGG_SUM, false}}},
         "Invalid aggregate call column index."},
        {"group column past the schema",
         {group_of({3}, 64), {{0, corvane_aggregate_function::AGG_SUM, false}}},
         "Invalid group set column index."},
        {"far group column",
         {group_of({1, 63}, 64), {{-1, corvane_aggregate_function::AGG_COUNT, false}}},
         "Invalid group set column index."},
        {"distinct call",
         {group_of({1}), {{0, corvane_aggregate_function::AGG_SUM, true}}},
         "DISTINCT aggregate calls are not supported"},
    };
    for (const bad_case& bc : cases) {
        SCOPED_TRACE(bc.name);
        try {
            cursor c(&table, 10, bc.request);
            ADD_FAILURE() << "the cursor was made";
        } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), bc.message);
        }
    }
    EXPECT_TRUE(table.requested.empty()) << "no pipeline is opened for a refused request";
}

}  // namespace
}  // namespace velmora::test
