#include "merge-tree/parsed_tuple.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/merge-tree/mem-table/mem_table_test_util.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree {
namespace {

using test::value;

// The parsed tuple views the caller's bytes and keeps its schemas by
// reference: a temporary would be gone before they are read.
using schema_ref = const storage::tuple_schema&;
using material_ref = const material_tuple_schema&;
static_assert(!std::is_constructible_v<parsed_tuple, schema_ref, material_tuple_schema&&, corvane::bytes_view, bool>);
static_assert(!std::is_constructible_v<parsed_tuple, schema_ref, material_ref, std::vector<std::byte>&&, bool>);
static_assert(!std::is_constructible_v<parsed_tuple, schema_ref, material_ref, std::string&&, bool>);
static_assert(std::is_constructible_v<parsed_tuple, schema_ref, material_ref, const std::vector<std::byte>&, bool>);
static_assert(std::is_constructible_v<parsed_tuple, schema_ref, material_ref, corvane::bytes_view, bool>);

TEST(parsed_tuple_test, SizesAndBuildsTheMaterialRow) {
    const test::table t(test::make_descriptor({corvane_type::STRING, corvane_type::INT32}, {NO_COLUMN, 0}));
    const auto data = test::make_binary_tuple({std::string("hello"), std::int32_t{42}});
    const parsed_tuple p(t.row_schema, t.material_row, corvane::bytes_view(data), false);
    EXPECT_FALSE(p.is_key());
    std::vector<std::byte> memory(p.get_material_size());
    const material_tuple m = p.make_material_tuple(memory.data());
    // Element 0 is the key column c1, element 1 the column c0.
    std::int32_t k;
    std::memcpy(&k, m.get_element(0).get_data(), 4);
    EXPECT_EQ(k, 42);
    EXPECT_EQ(m.get_element(1).varlen_size(), 5u);
}

TEST(parsed_tuple_test, BuildsTheKeyTupleInKeyOrder) {
    const test::table t(test::make_descriptor({corvane_type::STRING, corvane_type::INT32, corvane_type::STRING},
                                              {1, NO_COLUMN, 0}));
    const auto data = test::make_binary_tuple({std::string("second"), std::int32_t{7}, std::string("")});
    const parsed_tuple p(t.row_schema, t.material_row, corvane::bytes_view(data), false);
    EXPECT_EQ(p.build_key_tuple(), test::make_binary_tuple({std::string(""), std::string("second")}));
}

TEST(parsed_tuple_test, MalformedBytesBecomeAParseError) {
    const test::table t(test::make_descriptor({corvane_type::INT64, corvane_type::INT64}, {0, NO_COLUMN}));
    const std::vector<std::vector<std::byte>> cases{
        {},                                                              // no header
        {std::byte{0}, std::byte{8}},                                    // offsets past the data
        test::make_binary_tuple({value{}, std::int64_t{1}}),            // NULL key
    };
    for (const auto& data : cases) {
        try {
            const parsed_tuple p(t.row_schema, t.material_row, corvane::bytes_view(data), false);
            ADD_FAILURE() << "accepted " << data.size() << " bytes";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("failed to parse tuple: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace velmora::merge_tree
