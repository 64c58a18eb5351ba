#include "pipeline/filter_iterator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "storage/tuple_marshal.h"
#include "tests/pipeline/row_source.h"
#include "utils/exceptions.h"

namespace {

using velmora::tuple_view;
using velmora::pipeline::filter_iterator;
using velmora::test::drain;
using velmora::test::enc;
using velmora::test::row;
using velmora::test::row_source;

std::unique_ptr<row_source> one_to_five() {
    std::vector<row> rows;
    for (std::int32_t i = 1; i <= 5; ++i) {
        rows.push_back({enc(i)});
    }
    return std::make_unique<row_source>(std::move(rows));
}

std::int32_t first(const tuple_view& r) { return velmora::storage::unmarshal<std::int32_t>(r[0]->data()); }

TEST(FilterIteratorTest, PassesOnlyAcceptedRows) {
    filter_iterator it([](const tuple_view& r) { return first(r) % 2 == 0; }, one_to_five());
    EXPECT_EQ(drain(it), (std::vector<row>{{enc(std::int32_t{2})}, {enc(std::int32_t{4})}}));
    EXPECT_FALSE(it.get_next([](const tuple_view&) { ADD_FAILURE() << "consumer called"; }));
}

TEST(FilterIteratorTest, NoRowPasses) {
    int asked = 0;
    filter_iterator it(
        [&asked](const tuple_view&) {
            ++asked;
            return false;
        },
        one_to_five());
    EXPECT_FALSE(it.get_next([](const tuple_view&) { ADD_FAILURE() << "consumer called"; }));
    EXPECT_EQ(asked, 5);
}

TEST(FilterIteratorTest, FailuresPassThrough) {
    filter_iterator empty_predicate(nullptr, one_to_five());
    EXPECT_THROW(empty_predicate.get_next([](const tuple_view&) {}), std::bad_function_call);

    filter_iterator accepting([](const tuple_view&) { return true; }, one_to_five());
    EXPECT_THROW(accepting.get_next(nullptr), std::bad_function_call);

    filter_iterator throwing([](const tuple_view& r) -> bool { throw errors::error(std::to_string(first(r))); },
                             one_to_five());
    EXPECT_THROW(throwing.get_next([](const tuple_view&) {}), errors::error);

    filter_iterator failing_source([](const tuple_view&) { return false; },
                                   std::make_unique<row_source>(std::vector<row>{{enc(std::int32_t{1})}}, 1));
    EXPECT_THROW(failing_source.get_next([](const tuple_view&) {}), errors::error);

    EXPECT_THROW(filter_iterator([](const tuple_view&) { return true; }, nullptr), errors::error);
}

}  // namespace
