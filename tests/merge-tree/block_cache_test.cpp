// The block cache keeps blocks up to its byte bound, evicts the least recently
// used first, replaces a block kept under the same key, drops a segment's
// blocks on request, and keeps nothing when its bound is 0.
#include "merge-tree/block_cache.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

namespace {

using velmora::merge_tree::block_cache;
using velmora::merge_tree::column_block;

// A block of `bytes` bytes of data, its first value standing for its content.
std::shared_ptr<column_block> make_block(uint64_t bytes, uint32_t tag = 0) {
    auto block = std::make_shared<column_block>();
    block->data_size = bytes;
    block->data = std::make_unique<std::byte[]>(bytes);
    block->first_value = tag;
    return block;
}

size_t charge_of(uint64_t bytes) { return make_block(bytes)->memory_size() + block_cache::ENTRY_OVERHEAD; }

constexpr uint64_t BLOCK = 1000;

TEST(block_cache, keeps_blocks_up_to_its_bound_and_evicts_the_least_recently_used) {
    size_t capacity = 3 * charge_of(BLOCK);
    block_cache cache([&] { return capacity; }, 1);
    for (uint32_t b = 0; b < 3; ++b) {
        cache.insert({1, 0, b}, make_block(BLOCK, b));
    }
    EXPECT_EQ(cache.num_blocks(), 3u);
    EXPECT_EQ(cache.charged_bytes(), capacity);
    // Block 0 was used last, so block 1 is the one that goes.
    ASSERT_NE(cache.find({1, 0, 0}), nullptr);
    cache.insert({1, 0, 3}, make_block(BLOCK, 3));
    EXPECT_EQ(cache.find({1, 0, 1}), nullptr);
    for (uint32_t b : {0u, 2u, 3u}) {
        const block_cache::block_ptr found = cache.find({1, 0, b});
        ASSERT_NE(found, nullptr) << b;
        EXPECT_EQ(found->first_value, b);
    }
    EXPECT_LE(cache.charged_bytes(), capacity);

    // A smaller bound applies at the next insertion.
    capacity = charge_of(BLOCK);
    cache.insert({1, 0, 4}, make_block(BLOCK, 4));
    EXPECT_EQ(cache.num_blocks(), 1u);
    EXPECT_NE(cache.find({1, 0, 4}), nullptr);
}

TEST(block_cache, an_evicted_block_stays_valid_for_its_holder) {
    block_cache cache([] { return charge_of(BLOCK); }, 1);
    cache.insert({1, 0, 0}, make_block(BLOCK, 7));
    const block_cache::block_ptr held = cache.find({1, 0, 0});
    cache.insert({1, 0, 1}, make_block(BLOCK, 8));
    EXPECT_EQ(cache.find({1, 0, 0}), nullptr);
    EXPECT_EQ(held->first_value, 7u);
}

TEST(block_cache, replaces_a_block_under_the_same_key) {
    block_cache cache([] { return 10 * charge_of(BLOCK); }, 1);
    cache.insert({1, 2, 3}, make_block(BLOCK, 1));
    cache.insert({1, 2, 3}, make_block(2 * BLOCK, 2));
    EXPECT_EQ(cache.num_blocks(), 1u);
    EXPECT_EQ(cache.charged_bytes(), charge_of(2 * BLOCK));
    EXPECT_EQ(cache.find({1, 2, 3})->first_value, 2u);
}

TEST(block_cache, does_not_keep_a_block_larger_than_a_shard) {
    block_cache cache([] { return 4 * charge_of(BLOCK); }, 4);
    cache.insert({1, 0, 0}, make_block(2 * BLOCK));
    EXPECT_EQ(cache.num_blocks(), 0u);
    EXPECT_EQ(cache.charged_bytes(), 0u);
}

TEST(block_cache, get_reads_a_missing_block_once_and_then_serves_it) {
    block_cache cache([] { return 10 * charge_of(BLOCK); });
    int reads = 0;
    const auto read = [&] {
        ++reads;
        column_block block;
        block.first_value = 5;
        return block;
    };
    EXPECT_EQ(cache.get({1, 0, 0}, 0, read)->first_value, 5u);
    EXPECT_EQ(cache.get({1, 0, 0}, 0, read)->first_value, 5u);
    EXPECT_EQ(reads, 1);
}

TEST(block_cache, get_makes_room_for_a_block_before_reading_it) {
    block_cache cache([] { return 2 * charge_of(BLOCK); }, 1);
    cache.insert({1, 0, 0}, make_block(BLOCK));
    cache.insert({1, 0, 1}, make_block(BLOCK));
    size_t kept_while_reading = 0;
    cache.get({1, 0, 2}, make_block(BLOCK)->memory_size(), [&] {
        kept_while_reading = cache.num_blocks();
        return std::move(*make_block(BLOCK));
    });
    EXPECT_EQ(kept_while_reading, 1u);
    EXPECT_EQ(cache.num_blocks(), 2u);
    EXPECT_NE(cache.find({1, 0, 2}), nullptr);
}

TEST(block_cache, erasing_a_segment_drops_only_its_blocks) {
    block_cache cache([] { return 100 * charge_of(BLOCK); });
    for (uint64_t segment : {1u, 2u, 3u}) {
        for (uint32_t column = 0; column < 3; ++column) {
            for (uint32_t b = 0; b < 3; ++b) {
                cache.insert({segment, column, b}, make_block(BLOCK));
            }
        }
    }
    cache.erase_segment(2);
    EXPECT_EQ(cache.num_blocks(2), 0u);
    EXPECT_EQ(cache.find({2, 1, 1}), nullptr);
    EXPECT_EQ(cache.num_blocks(1), 9u);
    EXPECT_EQ(cache.num_blocks(3), 9u);
    EXPECT_EQ(cache.num_blocks(), 18u);
    EXPECT_EQ(cache.charged_bytes(), 18 * charge_of(BLOCK));
}

TEST(block_cache, a_bound_of_zero_keeps_nothing) {
    size_t capacity = 10 * charge_of(BLOCK);
    block_cache cache([&] { return capacity; }, 2);
    cache.insert({1, 0, 0}, make_block(BLOCK));
    cache.insert({1, 0, 1}, make_block(BLOCK));
    capacity = 0;
    EXPECT_EQ(cache.find({1, 0, 0}), nullptr);
    int reads = 0;
    for (uint32_t b = 0; b < 8; ++b) {
        cache.get({1, 0, b}, 0, [&] {
            ++reads;
            return column_block();
        });
    }
    EXPECT_EQ(reads, 8);
    EXPECT_EQ(cache.num_blocks(), 0u);
    EXPECT_EQ(cache.charged_bytes(), 0u);
}

TEST(block_cache, segment_identities_are_never_repeated) {
    const uint64_t first = block_cache::new_segment_id();
    const uint64_t second = block_cache::new_segment_id();
    EXPECT_NE(first, second);
    EXPECT_NE(first, 0u);
}

}  // namespace
