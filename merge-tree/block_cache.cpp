#include "merge-tree/block_cache.h"

#include <atomic>

#include "common/config.h"

namespace velmora::merge_tree {

block_cache::block_cache(std::function<size_t()> capacity, size_t num_shards)
    : capacity(std::move(capacity)), num_shards(num_shards), shards(std::make_unique<shard[]>(num_shards)) {}

block_cache& block_cache::shared() {
    static block_cache* const instance =
        new block_cache([] { return config::get_config().get_merge_tree_block_cache_size(); });
    return *instance;
}

uint64_t block_cache::new_segment_id() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

block_cache::shard& block_cache::shard_of(const key& k) {
    // Neighbouring blocks of one column go to different shards.
    const uint64_t mixed = (k.segment * 0x9E3779B97F4A7C15ULL) ^ (uint64_t{k.column} << 32 | k.block);
    return shards[(mixed * 0xBF58476D1CE4E5B9ULL >> 32) % num_shards];
}

size_t block_cache::shard_capacity() const { return capacity() / num_shards; }

void block_cache::shard::evict_to(size_t bound) {
    while (charged > bound && !lru.empty()) {
        const auto it = entries.find(lru.back());
        charged -= it->second.charge;
        entries.erase(it);
        lru.pop_back();
    }
}

block_cache::block_ptr block_cache::find(const key& k) {
    if (shard_capacity() == 0) {
        return nullptr;
    }
    shard& s = shard_of(k);
    const std::lock_guard lock(s.mutex);
    const auto it = s.entries.find(k);
    if (it == s.entries.end()) {
        return nullptr;
    }
    s.lru.splice(s.lru.begin(), s.lru, it->second.recency);
    return it->second.block;
}

block_cache::block_ptr block_cache::get(const key& k, size_t bytes, const std::function<column_block()>& read) {
    if (block_ptr cached = find(k)) {
        return cached;
    }
    if (const size_t bound = shard_capacity(); bytes + ENTRY_OVERHEAD <= bound) {
        shard& s = shard_of(k);
        const std::lock_guard lock(s.mutex);
        s.evict_to(bound - bytes - ENTRY_OVERHEAD);
    }
    // Two readers that miss the same block both decode it; the later one's copy stays.
    block_ptr block = std::make_shared<const column_block>(read());
    insert(k, block);
    return block;
}

void block_cache::insert(const key& k, block_ptr block) {
    const size_t bound = shard_capacity();
    const size_t charge = block->memory_size() + ENTRY_OVERHEAD;
    shard& s = shard_of(k);
    const std::lock_guard lock(s.mutex);
    if (const auto it = s.entries.find(k); it != s.entries.end()) {
        s.charged -= it->second.charge;
        s.lru.erase(it->second.recency);
        s.entries.erase(it);
    }
    // A smaller bound than before applies here too.
    if (charge > bound) {
        s.evict_to(bound);
        return;
    }
    s.evict_to(bound - charge);
    s.lru.push_front(k);
    s.entries.emplace(k, shard::entry{std::move(block), charge, s.lru.begin()});
    s.charged += charge;
}

void block_cache::erase_segment(uint64_t segment) {
    for (size_t i = 0; i < num_shards; ++i) {
        shard& s = shards[i];
        const std::lock_guard lock(s.mutex);
        auto it = s.entries.lower_bound(key{segment, 0, 0});
        while (it != s.entries.end() && it->first.segment == segment) {
            s.charged -= it->second.charge;
            s.lru.erase(it->second.recency);
            it = s.entries.erase(it);
        }
    }
}

size_t block_cache::charged_bytes() const {
    size_t total = 0;
    for (size_t i = 0; i < num_shards; ++i) {
        const std::lock_guard lock(shards[i].mutex);
        total += shards[i].charged;
    }
    return total;
}

size_t block_cache::num_blocks() const {
    size_t total = 0;
    for (size_t i = 0; i < num_shards; ++i) {
        const std::lock_guard lock(shards[i].mutex);
        total += shards[i].entries.size();
    }
    return total;
}

size_t block_cache::num_blocks(uint64_t segment) const {
    size_t total = 0;
    for (size_t i = 0; i < num_shards; ++i) {
        const std::lock_guard lock(shards[i].mutex);
        for (auto it = shards[i].entries.lower_bound(key{segment, 0, 0});
             it != shards[i].entries.end() && it->first.segment == segment; ++it) {
            ++total;
        }
    }
    return total;
}

}  // namespace velmora::merge_tree
