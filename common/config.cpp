#include "common/config.h"

#include <thread>

namespace velmora {

// Defaults only until the environment and set_param parsing land.
config::config()
    : oroch_enabled(true),
      lz4_enabled(true),
      memtable_max_size(64u << 20),
      merge_tree_fanout(4),
      merge_tree_first_level_size(1),
      merge_tree_column_block_size_hint(8192),
      merge_tree_segment_key_index_granularity(512),
      data_region_size(size_t{2} << 30),
      thread_pool_thread_count(std::thread::hardware_concurrency()) {}

config& config::get_config() {
    static config instance;
    return instance;
}

void config::set_param(std::string_view, std::string_view) {}

}  // namespace velmora
