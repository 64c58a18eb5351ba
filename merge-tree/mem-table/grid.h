// The process-wide table of memory regions by profile. A region is made the
// first time its profile is asked for and lives until process exit; the
// worker pool and page memory are made before the grid, so they outlive every
// region and no balancer's flush meets a pool that is already gone. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/identifier.h"
#include "merge-tree/mem-table/data_region.h"

namespace velmora::merge_tree::mem_table {

class grid {
public:
    static grid& get_instance();

    grid() = default;
    grid(const grid&) = delete;
    grid& operator=(const grid&) = delete;

    // The profile's region, made with `size` bytes when the profile has none;
    // an existing region is returned whatever `size` says.
    std::shared_ptr<data_region> get_or_create_region(const profile_id_t& profile, std::size_t size);

private:
    std::mutex regions_mutex;  // guards regions
    std::unordered_map<profile_id_t, std::shared_ptr<data_region>> regions;
};

}  // namespace velmora::merge_tree::mem_table
