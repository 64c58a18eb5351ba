// The partition catalog: a read-only table listing the registered partitions,
// one row ("part_id" INT32, "id" INT32, "name" STRING) per partition in table id
// then partition id order, so that the server lists them through an ordinary
// cursor. Each iterator works on a snapshot taken when it is made. It holds a
// share of the registry. Thread safety: iterators may run on any threads.
#pragma once

#include <memory>

#include "common/abstract_table.h"
#include "schema/descriptor.h"
#include "storage/table_partition.h"

namespace velmora::storage {

// The catalog's schema, made on first use and kept for the process's life.
const schema::descriptor& catalog_schema();

std::unique_ptr<abstract_table> make_tables_catalog(std::shared_ptr<table_partition::registry> registry);

}  // namespace velmora::storage
