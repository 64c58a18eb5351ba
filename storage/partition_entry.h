// One registered partition in the registry: its ids and name, its directory,
// the loaded partition object and the references held on it, and the state of
// the load or close under way. Every field but the const ones is read and
// written only under the registry's mutex.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "storage/partition_info.h"

namespace velmora::storage {

template <typename Partition>
struct basic_partition_entry : partition_info {
    basic_partition_entry(partition_info info, std::string path, bool incomplete)
        : partition_info(std::move(info)), path(std::move(path)), incomplete(incomplete), loading(incomplete) {}

    basic_partition_entry(const basic_partition_entry&) = delete;
    basic_partition_entry& operator=(const basic_partition_entry&) = delete;

    const std::string path;           // root / table id / partition id
    Partition* partition = nullptr;   // the loaded partition, null while not loaded
    size_t ref_count = 1;             // references held; the maker holds the first
    bool incomplete;                  // created but not yet stored
    bool loading;                     // one holder is opening or creating the partition
    bool closing = false;             // the previous partition object is being destroyed
    bool gone = false;                // dropped and unloaded, or its creation failed:
                                      // found by no one, erased once unreferenced and closed
};

}  // namespace velmora::storage
