/*
 * Checks that a buffer owns its memory alone: moving passes on pointer and size and empties the
 * source, and the deleter runs once for each block given up. A deleter that only counts lets the
 * tests use arrays on the stack.
 */
#include "utils/buffer.h"

#include <cstddef>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace {

using velmora::utils::buffer;

// Records what it was asked to release instead of releasing it.
struct recording_deleter {
    // Points at the test's own counter, so copies of the deleter in different buffers add to one
    // total.
    int* calls = nullptr;
    std::byte** released = nullptr;
    void operator()(std::byte* p) const {
        ++*calls;
        *released = p;
    }
};

TEST(buffer, heap_buffer) {
    buffer<> empty;
    EXPECT_EQ(empty.get_data(), nullptr);
    EXPECT_EQ(empty.get_size(), 0u);

    auto owned = std::make_unique<std::byte[]>(16);
    std::byte* raw = owned.get();
    buffer<> b(std::move(owned), 16);
    EXPECT_EQ(b.get_data(), raw);
    EXPECT_EQ(b.get_size(), 16u);
    EXPECT_EQ(b.size(), 16u);
    b.get_data()[15] = std::byte{1};

    buffer<> moved(std::move(b));
    EXPECT_EQ(moved.get_data(), raw);
    EXPECT_EQ(b.get_data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
}

TEST(buffer, deleter_runs_once_for_owned_memory) {
    std::byte storage[8];
    int calls = 0;
    std::byte* released = nullptr;
    {
        buffer<recording_deleter> b(storage, sizeof storage, recording_deleter{&calls, &released});
        // Its deleter holds null pointers, so a release call on this empty buffer would
        // dereference null.
        buffer<recording_deleter> other;
        other = std::move(b);
        EXPECT_EQ(other.size(), sizeof storage);
        EXPECT_EQ(b.size(), 0u);
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(released, storage);

    // Assigning over an owning buffer releases what it held.
    std::byte second[4];
    buffer<recording_deleter> a(storage, sizeof storage, recording_deleter{&calls, &released});
    a = buffer<recording_deleter>(second, sizeof second, recording_deleter{&calls, &released});
    // The total goes from 1 to 2: storage is released again, while second is still held by a.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(released, storage);
    EXPECT_EQ(a.get_data(), second);
}

}  // namespace
