#include "merge-tree/mem-table/grid.h"

#include "utils/async.h"
#include "utils/exceptions.h"
#include "utils/page_memory.h"

namespace velmora::merge_tree::mem_table {

grid& grid::get_instance() {
    // Function-local statics are destroyed in reverse order of construction:
    // making these two first lets them outlive the regions.
    utils::page_memory::get_instance();
    utils::detail::get_async_pool();
    static grid instance;
    return instance;
}

std::shared_ptr<data_region> grid::get_or_create_region(const profile_id_t& profile, std::size_t size) {
    std::lock_guard lock(regions_mutex);
    if (const auto it = regions.find(profile); it != regions.end()) {
        return it->second;
    }
    auto region = std::make_shared<data_region>(size);
    const auto [it, inserted] = regions.emplace(profile, std::move(region));
    if (!inserted) {
        throw errors::fatal_error("Failed to create data region");
    }
    return it->second;
}

}  // namespace velmora::merge_tree::mem_table
