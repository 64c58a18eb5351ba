#include "merge-tree/mem-table/key_prefix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/compare.h"
#include "tests/merge-tree/mem-table/mem_table_test_util.h"

namespace velmora::merge_tree::mem_table {
namespace {

using test::value;

// For every pair of keys: a < b implies prefix(a) <= prefix(b), so that
// different prefixes always decide as the full comparison does.
template <typename T>
void check_monotone(corvane_type type, const std::vector<T>& values) {
    const test::table t(test::make_descriptor({type}, {0}));
    std::vector<std::unique_ptr<test::material_key>> keys;
    for (const T& v : values) {
        std::vector<value> row(1);
        row[0] = v;
        keys.push_back(std::make_unique<test::material_key>(t, row));
    }
    for (const auto& a : keys) {
        for (const auto& b : keys) {
            const int c = velmora::compare(t.material_key, a->tuple, b->tuple);
            const std::uint64_t pa = key_prefix(t.material_key, a->tuple.get_key().data);
            const std::uint64_t pb = key_prefix(t.material_key, b->tuple.get_key().data);
            if (pa != pb) {
                EXPECT_EQ(c < 0, pa < pb);
            }
            if (c == 0) {
                EXPECT_EQ(pa, pb);
            }
        }
    }
}

TEST(key_prefix_test, IntegersKeepTheirSignedOrder) {
    std::vector<std::int64_t> values{0, -1, 1, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()};
    std::mt19937_64 rng(3);
    for (int i = 0; i < 50; ++i) {
        values.push_back(static_cast<std::int64_t>(rng()));
    }
    check_monotone(corvane_type::INT64, values);
    check_monotone(corvane_type::INT32,
                   std::vector<std::int32_t>{-5, 0, 7, std::numeric_limits<std::int32_t>::min(), -5});
}

TEST(key_prefix_test, StringsKeepBytewiseOrderWithShorterFirst) {
    check_monotone(corvane_type::STRING,
                   std::vector<std::string>{std::string(""), std::string("a"), std::string("a\x01"), std::string("abcdefgh"),
                    std::string("abcdefghi"), std::string("abcdefgha"), std::string("\x80"), std::string("\xff\xff"),
                    std::string("b"), std::string(1, '\0'), std::string("abcdefgh")});
}

TEST(key_prefix_test, TypesWithoutASummaryAndKeylessSchemasGiveZero) {
    const test::table t(test::make_descriptor({corvane_type::DOUBLE}, {0}));
    const double one = 1.0;
    EXPECT_EQ(key_prefix(t.material_key, reinterpret_cast<const std::byte*>(&one)), 0u);
    const test::table keyless(test::make_descriptor({corvane_type::INT64}, {NO_COLUMN}));
    EXPECT_EQ(key_prefix(keyless.material_key, nullptr), 0u);
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
