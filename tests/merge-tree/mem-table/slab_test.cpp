#include "merge-tree/mem-table/slab.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace velmora::merge_tree::mem_table {
namespace {

// Requests of every size class, empty ones and ones beyond a chunk: each block
// is aligned, lies apart from every other, and keeps what was written to it.
TEST(slab, blocks_are_aligned_apart_and_kept) {
    struct request {
        std::size_t size;
        std::size_t alignment;
    };
    const request requests[] = {{0, 1},  {1, 1},    {3, 2},  {80, 8},           {1296, 64},
                                {0, 8},  {7, 4},    {8, 8},  {slab::CHUNK_SIZE, 8}, {slab::CHUNK_SIZE + 1, 16},
                                {40, 8}, {1008, 64}};
    slab s;
    std::vector<std::pair<std::byte*, std::size_t>> blocks;
    for (int round = 0; round < 200; ++round) {
        for (const request& r : requests) {
            auto* p = static_cast<std::byte*>(s.allocate(r.size, r.alignment));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % r.alignment, 0U);
            std::memset(p, static_cast<int>(blocks.size() & 0xff), r.size);
            blocks.emplace_back(p, r.size);
        }
    }
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto [p, size] = blocks[i];
        for (std::size_t j = 0; j < size; ++j) {
            ASSERT_EQ(p[j], static_cast<std::byte>(i & 0xff)) << "block " << i;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        spans.emplace_back(start, start + (size != 0 ? size : 1));
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        EXPECT_LE(spans[i - 1].second, spans[i].first);
    }
    EXPECT_GE(s.get_reserved(), 200 * (2 * slab::CHUNK_SIZE + 1));
}

TEST(slab, typed_arrays_follow_their_alignment) {
    slab s;
    s.allocate(1, 1);
    auto* a = s.allocate_array<std::uint64_t>(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % alignof(std::uint64_t), 0U);
    auto* b = s.allocate_array<std::uint64_t>(3);
    EXPECT_GE(b, a + 3);
}

}  // namespace
}  // namespace velmora::merge_tree::mem_table
