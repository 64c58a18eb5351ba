// What the storage knows of a registered partition without loading it: the
// table's name and the two ids. A plain value, copied out of the registry for
// the partition catalog.
#pragma once

#include <string>

#include "common/identifier.h"

namespace velmora::storage {

struct partition_info {
    const std::string name;        // the table's name, from the partition's "name" file
    const table_id_t table_id;     // the table the partition belongs to
    const partition_id_t part_id;  // the partition within the table
};

}  // namespace velmora::storage
