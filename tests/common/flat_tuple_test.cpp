/*
 * Builds flat_tuple objects from rows of optional byte views and checks who owns the bytes
 * afterwards. Construction, assignment and copy() bring the bytes into the tuple's own buffer,
 * while push_back() stores the caller's view as it is. A move hands the buffer over without
 * relocating it, so the tests compare data() addresses as well as contents. NULL (no value) and an
 * empty value must stay distinct throughout.
 */
#include "common/flat_tuple.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/exceptions.h"

namespace {

using velmora::bytes_view;
using velmora::flat_tuple;
using velmora::tuple_view;
using velmora::value_view;

std::vector<std::byte> text(const std::string& s) {
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(s.data()),
                                  reinterpret_cast<const std::byte*>(s.data()) + s.size());
}

TEST(flat_tuple, owns_a_copy_of_the_row) {
    auto five = text("hello");
    const std::vector<std::byte> none;
    // The row mixes the three kinds of value: bytes, NULL and empty. An empty std::vector may
    // report a null data(), yet the tuple must give the empty value a non-null address.
    const tuple_view row{bytes_view(five), value_view(), bytes_view(none)};
    flat_tuple tuple(row);
    ASSERT_EQ(tuple.size(), 3U);
    EXPECT_FALSE(tuple.empty());
    EXPECT_EQ(tuple[0], value_view(bytes_view(text("hello"))));
    EXPECT_NE(tuple[0]->data(), five.data());
    EXPECT_FALSE(tuple[1].has_value());
    ASSERT_TRUE(tuple[2].has_value());
    EXPECT_TRUE(tuple[2]->empty());
    EXPECT_NE(tuple[2]->data(), nullptr);

    // Overwriting the source in place would show through at once if the tuple still pointed at it.
    five.assign(five.size(), std::byte{'x'});
    EXPECT_EQ(tuple[0], value_view(bytes_view(text("hello"))));

    // The address is taken before the move and must survive both the move construction and the
    // move assignment.
    const std::byte* bytes = tuple[0]->data();
    flat_tuple moved(std::move(tuple));
    EXPECT_EQ(moved[0]->data(), bytes);
    EXPECT_EQ(moved.as_view().size(), 3U);
    flat_tuple assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned[0]->data(), bytes);
    EXPECT_EQ(assigned[0], value_view(bytes_view(text("hello"))));
}

TEST(flat_tuple, assignment_replaces_and_reuses) {
    const auto a = text("abcdef");
    const auto b = text("xy");
    flat_tuple tuple(tuple_view{bytes_view(a)});
    tuple = tuple_view{bytes_view(b), value_view()};
    ASSERT_EQ(tuple.size(), 2U);
    EXPECT_EQ(tuple[0], value_view(bytes_view(b)));
    EXPECT_FALSE(tuple[1].has_value());
    tuple.clear();
    EXPECT_TRUE(tuple.empty());
}

TEST(flat_tuple, assignment_from_its_own_views) {
    const auto a = text("first");
    const auto b = text("second");
    flat_tuple tuple(tuple_view{bytes_view(a), bytes_view(b)});
    tuple = tuple.as_view();
    EXPECT_EQ(tuple.size(), 2U);
    EXPECT_EQ(tuple[0], value_view(bytes_view(a)));
    // Reordered views into the tuple's own buffer.
    const tuple_view swapped{tuple[1], tuple[0]};
    // The source views point into the buffer being replaced. Writing "second" straight over the
    // start of that buffer would destroy "first" before it was read, so assignment has to finish
    // reading its source before it overwrites or releases the old bytes.
    tuple = swapped;
    EXPECT_EQ(tuple[0], value_view(bytes_view(b)));
    EXPECT_EQ(tuple[1], value_view(bytes_view(a)));
}

TEST(flat_tuple, copy_into_a_filled_buffer_fails_before_growing) {
    const auto a = text("abc");
    flat_tuple tuple(tuple_view{bytes_view(a)});
    const std::byte* before = tuple[0]->data();
    const auto big = std::vector<std::byte>(1024, std::byte{7});
    EXPECT_THROW(
        {
            try {
                // copy() appends within the room already there. The inner handler checks the
                // message and rethrows, so that EXPECT_THROW can check the type too.
                tuple.copy(tuple_view{bytes_view(big)});
            } catch (const errors::error& e) {
                EXPECT_STREQ(e.what(), "overflow of a tuple buffer");
                throw;
            }
        },
        errors::error);
    EXPECT_EQ(tuple.size(), 1U);
    EXPECT_EQ(tuple[0]->data(), before);
    EXPECT_EQ(tuple[0], value_view(bytes_view(a)));

    // NULLs and empty values need no room, so they may still be appended.
    const std::vector<std::byte> empty;
    tuple.copy(tuple_view{value_view(), bytes_view(empty)});
    EXPECT_EQ(tuple.size(), 3U);
    EXPECT_EQ(tuple[0]->data(), before);
}

TEST(flat_tuple, push_back_keeps_the_view) {
    const auto a = text("outside");
    flat_tuple tuple;
    EXPECT_TRUE(tuple.empty());
    tuple.reserve(2);
    // The stored view still points at a, so a has to outlive the tuple's use of it.
    tuple.push_back(bytes_view(a));
    tuple.push_back(value_view());
    EXPECT_EQ(tuple[0]->data(), a.data());
    EXPECT_FALSE(tuple[1].has_value());
}

}  // namespace

static_assert(!std::is_copy_constructible_v<velmora::flat_tuple>);
static_assert(!std::is_copy_assignable_v<velmora::flat_tuple>);
static_assert(std::is_nothrow_move_constructible_v<velmora::flat_tuple>);
