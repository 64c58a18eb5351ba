// The process-wide configuration: ten tuning values, built on first use from
// defaults overridden by the environment, changeable by name afterwards.
// Fields that worker threads read while set_param writes them are atomics
// (relaxed order); each reader decides when it takes a value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

class config {
public:
    static constexpr std::string_view oroch_compression_param_name = "ENABLE_OROCH_COMPRESSION";
    static constexpr std::string_view lz4_compression_param_name = "ENABLE_LZ4_COMPRESSION";
    static constexpr std::string_view memtable_max_size_param_name = "MEMTABLE_MAX_SIZE";
    static constexpr std::string_view merge_tree_fanout_param_name = "MERGE_TREE_FANOUT";
    static constexpr std::string_view merge_tree_first_level_size_param_name = "MERGE_TREE_FIRST_LEVEL_SIZE";
    static constexpr std::string_view merge_tree_column_block_size_hint_param_name =
        "MERGE_TREE_COLUMN_BLOCK_SIZE_HINT";
    static constexpr std::string_view merge_tree_segment_key_index_granularity_param_name =
        "MERGE_TREE_SEGMENT_KEY_INDEX_GRANULARITY";
    static constexpr std::string_view data_region_size_param_name = "DATA_REGION_SIZE";
    static constexpr std::string_view thread_pool_thread_count_param_name = "THREAD_POOL_THREAD_COUNT";
    static constexpr std::string_view merge_tree_block_cache_size_param_name = "MERGE_TREE_BLOCK_CACHE_SIZE";

    // The process-wide object; a constructor that throws is retried next call.
    static config& get_config();

    // The defaults, then the environment variable named by each key; a bad value throws as set_param does.
    config();

    // Changes one value by its key (exact, case-sensitive) and logs it at DEBUG. An
    // unknown key throws errors::error "Unexpected name in config parameter:" + name;
    // a value that is no number, is negative, is 0 where 0 would crash or hang the
    // engine, or is a switch other than true, false, 0 or 1 throws "Invalid value
    // passed as config parameter" (". Out of range" added for a thread count above
    // 32 bits) or the conversion's text ("stoull"). A refused value changes nothing.
    void set_param(std::string_view name, std::string_view value);

    bool is_oroch_enabled() const { return oroch_enabled.load(std::memory_order_relaxed); }
    void set_oroch_enabled(bool v) { oroch_enabled.store(v, std::memory_order_relaxed); }
    bool is_lz4_enabled() const { return lz4_enabled.load(std::memory_order_relaxed); }
    void set_lz4_enabled(bool v) { lz4_enabled.store(v, std::memory_order_relaxed); }

    size_t get_memtable_max_size() const { return memtable_max_size.load(std::memory_order_relaxed); }
    void set_memtable_max_size(size_t v) { memtable_max_size.store(v, std::memory_order_relaxed); }
    size_t get_merge_tree_fanout() const { return merge_tree_fanout.load(std::memory_order_relaxed); }
    void set_merge_tree_fanout(size_t v) { merge_tree_fanout.store(v, std::memory_order_relaxed); }
    size_t get_merge_tree_first_level_size() const {
        return merge_tree_first_level_size.load(std::memory_order_relaxed);
    }
    void set_merge_tree_first_level_size(size_t v) {
        merge_tree_first_level_size.store(v, std::memory_order_relaxed);
    }
    size_t get_merge_tree_column_block_size_hint() const {
        return merge_tree_column_block_size_hint.load(std::memory_order_relaxed);
    }
    void set_merge_tree_column_block_size_hint(size_t v) {
        merge_tree_column_block_size_hint.store(v, std::memory_order_relaxed);
    }
    size_t get_merge_tree_segment_key_index_granularity() const {
        return merge_tree_segment_key_index_granularity.load(std::memory_order_relaxed);
    }
    void set_merge_tree_segment_key_index_granularity(size_t v) {
        merge_tree_segment_key_index_granularity.store(v, std::memory_order_relaxed);
    }
    size_t get_data_region_size() const { return data_region_size.load(std::memory_order_relaxed); }
    void set_data_region_size(size_t v) { data_region_size.store(v, std::memory_order_relaxed); }
    uint32_t get_thread_pool_thread_count() const {
        return thread_pool_thread_count.load(std::memory_order_relaxed);
    }
    void set_thread_pool_thread_count(uint32_t v) { thread_pool_thread_count.store(v, std::memory_order_relaxed); }
    size_t get_merge_tree_block_cache_size() const {
        return merge_tree_block_cache_size.load(std::memory_order_relaxed);
    }
    void set_merge_tree_block_cache_size(size_t v) { merge_tree_block_cache_size.store(v, std::memory_order_relaxed); }

private:
    std::atomic<bool> oroch_enabled;                                // ENABLE_OROCH_COMPRESSION
    std::atomic<bool> lz4_enabled;                                  // ENABLE_LZ4_COMPRESSION
    std::atomic<size_t> memtable_max_size;                          // bytes per mem-table buffer
    std::atomic<size_t> merge_tree_fanout;                          // segments per level step
    std::atomic<size_t> merge_tree_first_level_size;                // stored, read by nothing
    std::atomic<size_t> merge_tree_column_block_size_hint;          // values per column block
    std::atomic<size_t> merge_tree_segment_key_index_granularity;   // rows per index entry
    std::atomic<size_t> data_region_size;                           // bytes of the memory region
    std::atomic<uint32_t> thread_pool_thread_count;                 // worker pool threads
    std::atomic<size_t> merge_tree_block_cache_size;                // bytes of the point reads' block cache
};

}  // namespace velmora
