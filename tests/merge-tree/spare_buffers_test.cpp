// The stock of column buffers: what it hands out for a wish, its bound, and
// that column writers give their buffers back and the next ones write into
// them. The stock is process-wide, so each test starts by emptying it.
#include "merge-tree/spare_buffers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "merge-tree/column_file_creator.h"
#include "schema/column_descriptor.h"
#include "tests/utils/temp_dir.h"

namespace velmora::merge_tree {
namespace {

using stock_t = spare_buffers<std::byte>;

void empty_stock() {
    stock_t& stock = stock_t::get_instance();
    while (stock.size() != 0) {
        stock.take(0);
    }
}

std::vector<std::byte> with_capacity(std::size_t n) {
    std::vector<std::byte> buffer;
    buffer.reserve(n);
    buffer.push_back(std::byte{1});
    return buffer;
}

void give(std::size_t capacity) {
    std::vector<std::byte> buffer = with_capacity(capacity);
    stock_t::get_instance().give(buffer);
}

TEST(spare_buffers, hands_out_the_best_fit_else_the_largest_and_always_empty) {
    empty_stock();
    stock_t& stock = stock_t::get_instance();
    EXPECT_EQ(stock.take(100).capacity(), 0U);
    for (const std::size_t n : {1000, 100, 10000, 500}) {
        give(n);
    }
    EXPECT_EQ(stock.size(), 11600U);
    // The smallest that holds the wish.
    const std::vector<std::byte> fit = stock.take(400);
    EXPECT_EQ(fit.capacity(), 500U);
    EXPECT_TRUE(fit.empty());
    // Nothing holds it: the largest.
    EXPECT_EQ(stock.take(20000).capacity(), 10000U);
    EXPECT_EQ(stock.take(0).capacity(), 100U);
    EXPECT_EQ(stock.size(), 1000U);
}

TEST(spare_buffers, keeps_no_more_than_its_bound_and_ignores_buffers_without_storage) {
    empty_stock();
    stock_t& stock = stock_t::get_instance();
    std::vector<std::byte> nothing;
    stock.give(nothing);
    EXPECT_EQ(stock.size(), 0U);
    give(stock_t::MAX_BYTES - 100);
    std::vector<std::byte> too_much = with_capacity(200);
    stock.give(too_much);
    // Left to its owner, contents and all.
    EXPECT_EQ(too_much.size(), 1U);
    EXPECT_EQ(stock.size(), stock_t::MAX_BYTES - 100);
    give(100);
    EXPECT_EQ(stock.size(), stock_t::MAX_BYTES);
    empty_stock();
}

TEST(spare_buffers, a_column_writer_gives_its_buffers_back_and_the_next_one_writes_into_them) {
    empty_stock();
    const test::temp_dir dir;
    const schema::column_descriptor column("s", corvane::corvane_type::STRING, false);
    const std::vector<std::byte> value(1000, std::byte{7});
    const auto write = [&](const char* name, std::size_t values) {
        column_creator creator(dir / name, column);
        creator.reserve_buffers(static_cast<uint32_t>(values), values * value.size());
        for (std::size_t i = 0; i < values; ++i) {
            creator.add_value(corvane::bytes_view(value.data(), value.size()));
        }
        creator.close();
    };
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    write("a", 100);
    const std::size_t returned = stock_t::get_instance().size();
    EXPECT_GE(returned, 100 * value.size());
    write("b", 100);
    // The second writer took the first one's buffer, and gave it back again.
    EXPECT_EQ(stock_t::get_instance().size(), returned);
}

// Flushes of several trees take and give at once: nothing is lost or handed
// out twice, and the stock's count stays that of what it holds.
TEST(spare_buffers, writers_on_many_threads_share_the_stock) {
    empty_stock();
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            stock_t& stock = stock_t::get_instance();
            for (int r = 0; r < ROUNDS; ++r) {
                std::vector<std::byte> buffer = stock.take(static_cast<std::size_t>(64 * (r % 7 + 1)));
                EXPECT_TRUE(buffer.empty());
                buffer.assign(static_cast<std::size_t>(64 * (r % 7 + 1)), static_cast<std::byte>(t));
                for (const std::byte b : buffer) {
                    ASSERT_EQ(b, static_cast<std::byte>(t));
                }
                stock.give(buffer);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::size_t held = 0;
    for (std::vector<std::byte> b = stock_t::get_instance().take(0); b.capacity() != 0;
         b = stock_t::get_instance().take(0)) {
        held += b.capacity();
    }
    EXPECT_GT(held, 0U);
    EXPECT_EQ(stock_t::get_instance().size(), 0U);
}

}  // namespace
}  // namespace velmora::merge_tree
