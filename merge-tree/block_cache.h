// Decoded column blocks kept for point reads, bounded in bytes, evicting the
// least recently used block. A block is named by its segment's identity (a
// number no other segment of the process takes), a column and a block number;
// a segment erases its blocks when it goes, so none is served or kept after
// it. The bound counts every block the cache holds with its bookkeeping; a
// block that a reader still holds lives on outside the cache until released.
// Thread safe: the keys are spread over shards, each under its own mutex.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "merge-tree/column_block.h"

namespace velmora::merge_tree {

class block_cache {
public:
    struct key {
        uint64_t segment = 0;  // the segment's identity
        uint32_t column = 0;   // its column number
        uint32_t block = 0;    // the block's place in the column's header table

        auto operator<=>(const key&) const = default;
    };
    using block_ptr = std::shared_ptr<const column_block>;

    // Bytes charged for a block beyond its own memory: the shard's map and list
    // nodes and the shared pointer's control block.
    static constexpr size_t ENTRY_OVERHEAD = 192;
    static constexpr size_t DEFAULT_SHARDS = 16;

    // `capacity` gives the bound in bytes, split evenly over the shards; it is
    // asked at every lookup and insertion, and 0 turns the cache off.
    explicit block_cache(std::function<size_t()> capacity, size_t num_shards = DEFAULT_SHARDS);
    block_cache(const block_cache&) = delete;
    block_cache& operator=(const block_cache&) = delete;

    // The process's cache, bounded by MERGE_TREE_BLOCK_CACHE_SIZE; never destroyed,
    // so that segments released at exit can still erase their blocks.
    static block_cache& shared();
    // A segment identity not handed out before in this process.
    static uint64_t new_segment_id();

    // The block, now the most recently used; null when absent or the cache is off.
    block_ptr find(const key& k);
    // The cached block, or the one `read` makes, kept when it fits the shard.
    // Room for the `bytes` of memory that the block will take is made before
    // it is read, so that a block in the making counts against the bound too.
    block_ptr get(const key& k, size_t bytes, const std::function<column_block()>& read);
    // Keeps the block, replacing one under the same key, after evicting the
    // least recently used blocks of its shard until it fits; a block larger than
    // a shard's share of the capacity is not kept.
    void insert(const key& k, block_ptr block);
    // Drops every block of the segment.
    void erase_segment(uint64_t segment);

    size_t charged_bytes() const;
    size_t num_blocks() const;
    size_t num_blocks(uint64_t segment) const;

private:
    struct shard {
        struct entry {
            block_ptr block;
            size_t charge = 0;                 // bytes counted against the bound
            std::list<key>::iterator recency;  // its place in `lru`
        };

        // Evicts from the least recently used end until `charged` is at most `bound`.
        void evict_to(size_t bound);

        mutable std::mutex mutex;
        std::map<key, entry> entries;  // ordered, so that one segment's blocks are adjacent
        std::list<key> lru;            // most recently used first
        size_t charged = 0;            // sum of the entries' charges
    };

    shard& shard_of(const key& k);
    size_t shard_capacity() const;

    std::function<size_t()> capacity;  // the bound in bytes
    size_t num_shards;                 // shards in `shards`
    std::unique_ptr<shard[]> shards;
};

}  // namespace velmora::merge_tree
