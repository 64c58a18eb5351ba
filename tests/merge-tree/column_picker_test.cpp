/*
 * Each test of a picked layout flattens a column_picker through its accessors and compares the
 * result with another layout, mostly lists worked out by hand. The two schemas differ in where the
 * key columns stand, so schema order, key order and output order can be told apart. The expected
 * slots begin with the index one past the schema's last column, then the key columns in key order,
 * then the other requested columns.
 */
#include "merge-tree/column_picker.h"

#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using velmora::NO_COLUMN;
using velmora::merge_tree::column_picker;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using type = corvane::corvane_type;

struct layout {
    std::vector<uint32_t> column_map;
    std::vector<uint32_t> output_index;
    std::vector<uint32_t> memtab_index;
    uint32_t n_match;

    bool operator==(const layout&) const = default;
};

layout layout_of(const column_picker& p) {
    layout l{{}, {}, {}, p.num_match_columns()};
    for (uint32_t s = 0; s < p.num_columns(); ++s) {
        l.column_map.push_back(p.schema_index(s));
    }
    for (uint32_t i = 0; i < p.num_output_columns(); ++i) {
        l.output_index.push_back(p.output_column_index(i));
        l.memtab_index.push_back(p.memtab_tuple_element(i));
    }
    return l;
}

// GoogleTest finds this through the namespace of layout and prints both sides when a comparison
// fails, so the two must stay in one namespace.
std::ostream& operator<<(std::ostream& os, const layout& l) {
    auto list = [&](const std::vector<uint32_t>& v) {
        os << "[";
        for (uint32_t x : v) {
            os << x << " ";
        }
        os << "] ";
    };
    list(l.column_map);
    list(l.output_index);
    list(l.memtab_index);
    return os << l.n_match;
}

// (k: key, a, b)
descriptor leading_key() {
    return descriptor({column_descriptor("k", type::INT64, false), column_descriptor("a", type::STRING, true),
                       column_descriptor("b", type::INT32, true)},
                      {0, NO_COLUMN, NO_COLUMN});
}

// (a, b: second key, c, d: first key): mem-table order d, b, a, c.
descriptor trailing_keys() {
    // The second list gives each column's rank in the key. In the full layout a has slot 3, after
    // the extra column, d and b, but mem-table position 2, after d and b alone.
    return descriptor({column_descriptor("a", type::INT32, true), column_descriptor("b", type::STRING, false),
                       column_descriptor("c", type::INT64, true), column_descriptor("d", type::INT64, false)},
                      {NO_COLUMN, 1, NO_COLUMN, 0});
}

TEST(column_picker, layouts) {
    const descriptor s = leading_key();
    const descriptor t = trailing_keys();
    velmora::utils::bitset bits_1_and_7(8);
    bits_1_and_7.set(1, true);
    bits_1_and_7.set(7, true);
    const struct {
        const char* name;
        column_picker picker;
        layout expected;
    } cases[] = {
        {"all columns", column_picker(s), {{3, 0, 1, 2}, {1, 2, 3}, {0, 1, 2}, 2}},
        {"only b", column_picker(s, 2u), {{3, 0, 2}, {2}, {2}, 2}},
        {"nothing", column_picker(s, column_picker::no_output), {{3, 0}, {}, {}, 2}},
        {"bits past the schema ignored", column_picker(s, bits_1_and_7), {{3, 0, 1}, {2}, {1}, 2}},
        {"non-leading keys, all", column_picker(t), {{4, 3, 1, 0, 2}, {3, 2, 4, 1}, {2, 1, 3, 0}, 3}},
        {"non-leading key alone", column_picker(t, 1u), {{4, 3, 1}, {2}, {1}, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout_of(c.picker), c.expected) << c.name;
    }
}

TEST(column_picker, column_requested_twice) {
    const descriptor s = leading_key();
    column_picker p(s, column_picker::no_output);
    // The key column already has slot 1, so both requests for column 0 share it, while each
    // request for column 2 gets its own slot, 2 and then 3.
    p.arrange_columns(s, {2, 0, 2, 0});
    EXPECT_EQ(layout_of(p), (layout{{3, 0, 2, 2}, {2, 1, 3, 1}, {2, 0, 2, 0}, 2}));
}

TEST(column_picker, copies_are_equal) {
    const column_picker p(trailing_keys());
    const column_picker copy(p);
    EXPECT_EQ(layout_of(copy), layout_of(p));
}

TEST(column_picker, unknown_column_throws) {
    const descriptor s = leading_key();
    // The schema has columns 0 to 2, so 3 is the first index outside it.
    EXPECT_THROW(column_picker(s, 3u), errors::error);
    column_picker p(s);
    EXPECT_THROW(p.arrange_columns(s, {0, 9}), errors::error);
}

}  // namespace
