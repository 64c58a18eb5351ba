// Many threads reading through one block cache while others drop segments:
// every block served is the one read for its key, the bound holds at every
// moment, and nothing is left once every segment is dropped.
#include "merge-tree/block_cache.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velmora::merge_tree::block_cache;
using velmora::merge_tree::column_block;

constexpr uint64_t SEGMENTS = 4;
constexpr uint32_t BLOCKS = 64;
constexpr uint64_t BLOCK_BYTES = 512;

uint32_t tag_of(const block_cache::key& k) {
    return static_cast<uint32_t>(k.segment * 1000 + k.column * 100 + k.block);
}

column_block read(const block_cache::key& k) {
    column_block block;
    block.first_value = tag_of(k);
    block.data_size = BLOCK_BYTES;
    block.data = std::make_unique<std::byte[]>(BLOCK_BYTES);
    return block;
}

TEST(block_cache_concurrency, readers_and_droppers_share_one_cache) {
    const size_t charge = read({}).memory_size() + block_cache::ENTRY_OVERHEAD;
    const size_t capacity = 48 * charge;
    block_cache cache([=] { return capacity; }, 4);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> over_bound{0};

    std::thread watcher([&] {
        while (!done.load()) {
            if (cache.charged_bytes() > capacity) {
                over_bound.fetch_add(1);
            }
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 20000; ++i) {
                const block_cache::key k{1 + random() % SEGMENTS, static_cast<uint32_t>(random() % 3),
                                         static_cast<uint32_t>(random() % BLOCKS)};
                if (i % 997 == 0) {
                    cache.erase_segment(k.segment);
                    continue;
                }
                const block_cache::block_ptr block = cache.get(k, BLOCK_BYTES, [&] { return read(k); });
                if (block->first_value != tag_of(k)) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& r : readers) {
        r.join();
    }
    done.store(true);
    watcher.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(over_bound.load(), 0);
    EXPECT_LE(cache.charged_bytes(), capacity);
    for (uint64_t s = 1; s <= SEGMENTS; ++s) {
        cache.erase_segment(s);
    }
    EXPECT_EQ(cache.num_blocks(), 0u);
    EXPECT_EQ(cache.charged_bytes(), 0u);
}

}  // namespace
