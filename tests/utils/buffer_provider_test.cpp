/*
 * Checks the sizing rule of a buffer that is reused between requests, and that two threads running
 * at once get different memory. The rule is tested by itself through new_size, then through a
 * sequence of ensure_buffer calls whose pointers show when memory is kept. That sequence depends
 * on its order, as each call starts from the size the last one left.
 */
#include "utils/buffer_provider.h"

#include <cstring>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

namespace {

using velmora::utils::buffer_provider;

TEST(buffer_provider, sizing_rule) {
    struct case_t {
        size_t current;
        size_t n;
        size_t size;
    };
    // A size up to 2097152 is kept if the request fits; otherwise the new size is the request, but
    // at least 8192. Above that limit the old size is dropped: 3000000 followed by 100 gives 8192.
    const case_t cases[] = {
        {0, 0, 0},              {0, 10, 8192},          {8192, 5000, 8192},     {8192, 8193, 8193},
        {2097152, 10, 2097152}, {2097153, 10, 8192},    {2097153, 2097152, 2097152},
        {3000000, 3000000, 3000000}, {3000000, 100, 8192}, {3000000, 2500000, 2500000},
        {100, 3000000, 3000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buffer_provider::new_size(c.current, c.n), c.size) << c.current << " " << c.n;
    }
}

TEST(buffer_provider, requests_in_sequence) {
    buffer_provider& provider = buffer_provider::instance();
    EXPECT_EQ(&buffer_provider::instance(), &provider);

    std::byte* small = provider.ensure_buffer(10);
    EXPECT_EQ(provider.size(), 8192u);
    EXPECT_EQ(provider.ensure_buffer(5000), small);

    std::byte* large = provider.ensure_buffer(3000000);
    EXPECT_EQ(provider.size(), 3000000u);
    std::memset(large, 1, 3000000);
    EXPECT_EQ(provider.ensure_buffer(3000000), large);

    // Cut back, memory kept.
    EXPECT_EQ(provider.ensure_buffer(100), large);
    EXPECT_EQ(provider.size(), 8192u);

    // Clearing resets the reported size only; the next request gets the same memory back.
    provider.clear();
    EXPECT_EQ(provider.size(), 0u);
    EXPECT_EQ(provider.ensure_buffer(100), large);
}

TEST(buffer_provider, threads_get_their_own_memory) {
    constexpr size_t N = 100000;
    std::byte* buffers[2] = {};
    bool intact[2] = {};
    std::latch filled(2);
    auto run = [&](int t) {
        std::byte* p = buffer_provider::instance().ensure_buffer(N);
        std::memset(p, 'a' + t, N);
        buffers[t] = p;
        // Both threads wait here until both buffers are filled. Otherwise one could finish first
        // and its freed memory be handed to the other, or an overwrite could come after the check.
        filled.arrive_and_wait();
        intact[t] = true;
        for (size_t i = 0; i < N; ++i) {
            intact[t] = intact[t] && p[i] == static_cast<std::byte>('a' + t);
        }
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_TRUE(intact[0]);
    EXPECT_TRUE(intact[1]);
}

}  // namespace
