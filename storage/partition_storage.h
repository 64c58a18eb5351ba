// The storage object behind a storage handle: the storage of table partitions
// under one root directory, with the partition catalog over its registry.
// Thread safety: any thread may call any member while the object lives.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "common/abstract_table.h"
#include "storage/storage.h"
#include "storage/table_partition.h"
#include "storage/tables_catalog.h"

namespace velmora::storage {

class storage : public basic_storage<table_partition> {
public:
    // The owning form of a table handle: a partition gives its reference back,
    // the catalog is deleted.
    using table_ptr = std::unique_ptr<abstract_table, table_deleter>;

    explicit storage(const std::filesystem::path& root) : basic_storage(root) {}
    // Over the registry of a live storage object of the same root.
    explicit storage(std::shared_ptr<registry> shared) : basic_storage(std::move(shared)) {}

    // A new catalog of the registered partitions, holding a share of the registry.
    table_ptr get_table_catalog() const { return table_ptr(make_tables_catalog(get_registry()).release()); }
};

}  // namespace velmora::storage
