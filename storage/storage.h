// The storage object behind a storage handle: a share of the registry of one
// root directory, and the operations that create, find, load and drop its
// partitions. A partition pointer it hands out carries one reference, given
// back with the partition's release (or table_deleter). The partition type is
// a parameter so that the registry holds that type itself and tests can load
// stand-ins; see registry_partition for what it must provide.
// Thread safety: any thread may call any member while the object lives.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/abstract_table.h"
#include "common/identifier.h"
#include "common/types.h"
#include "schema/descriptor.h"
#include "storage/partition_concept.h"
#include "storage/partition_entry.h"
#include "storage/partition_info.h"
#include "storage/registry.h"
#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora::storage {

template <typename Partition>
class basic_storage {
public:
    using partition_info = storage::partition_info;
    using partition_entry = basic_partition_entry<Partition>;
    using registry = basic_registry<Partition>;

    // Gives a table handle back: a partition returns its reference to the
    // registry, any other table (the catalog) is deleted, null does nothing.
    struct table_deleter {
        void run(abstract_table* table) const {
            if (table == nullptr) {
                return;
            }
            if (auto* partition = dynamic_cast<Partition*>(table)) {
                partition->release();
            } else {
                delete table;
            }
        }
        void operator()(abstract_table* table) const { run(table); }
    };

    // Registers every partition stored under `root`; failures of that walk propagate.
    explicit basic_storage(const std::filesystem::path& root) {
        static_assert(registry_partition<Partition, registry, partition_entry>);
        logging::debug("created storage object for directory '{}'", root.string());
        reg = std::make_shared<registry>(root);
    }

    // A second storage object over the registry of a live one, so that one
    // root never has two registries in a process.
    explicit basic_storage(std::shared_ptr<registry> shared) : reg(std::move(shared)) {}

    basic_storage(const basic_storage&) = delete;
    basic_storage& operator=(const basic_storage&) = delete;

    const std::shared_ptr<registry>& get_registry() const { return reg; }

    void set_low_watermark(tx_timestamp ts) noexcept { reg->broadcast_low_watermark(ts); }

    // A new partition with one reference, created in root / table id / partition
    // id; null when the name is empty or the pair is registered. A directory of
    // the pair left dropped on disk is removed first. A failed creation removes
    // the directory it made, frees the pair and propagates.
    Partition* create_table_partition(const std::string& name, table_id_t table_id, partition_id_t part_id,
                                      const schema::descriptor& schema) {
        if (name.empty()) {
            return nullptr;
        }
        typename registry::entry_ptr ref = reg->make_entry(name, table_id, part_id, true);
        if (!ref) {
            return nullptr;
        }
        bool made_directory = false;
        try {
            const std::filesystem::path path(ref->path);
            made_directory = !clear_dropped_directory(path);
            Partition* partition = create_table_partition(ref.get(), schema, path, name);
            ref.release();
            return partition;
        } catch (...) {
            if (made_directory) {
                remove_failed_directory(ref->path);
            }
            reg->abandon_creation(ref.get());
            throw;
        }
    }

    // The partition with one more reference, loaded when no one holds it; null
    // when it is not registered. A failed load propagates; the partition stays
    // registered.
    Partition* get_table_partition(table_id_t table_id, partition_id_t part_id) {
        typename registry::entry_ptr ref = reg->find_table_partition_entry(table_id, part_id);
        if (!ref) {
            return nullptr;
        }
        Partition* partition = load(ref.get());
        ref.release();
        return partition;
    }

    // Drops the partition (loading it first); nothing when it is not registered.
    // Its entry leaves the registry when the last reference is given back.
    void drop_table_partition(table_id_t table_id, partition_id_t part_id) {
        if (typename registry::entry_ptr ref = reg->find_table_partition_entry(table_id, part_id)) {
            load(ref.get())->drop();
        }
    }

    // Drops every partition of a table in partition-id order; a failure stops there.
    void drop_table(table_id_t table_id) {
        for (typename registry::entry_ptr& ref : reg->find_entries(table_id)) {
            load(ref.get())->drop();
            ref.reset();
        }
    }

private:
    // The loading step: constructs the partition from `args`, ties it to the
    // registry and the entry, and stores it. A failed construction propagates.
    template <typename... Args>
    Partition* create_table_partition(partition_entry* entry, Args&&... args) {
        auto partition = std::make_unique<Partition>(std::forward<Args>(args)...);
        partition->set_name(entry->name);
        partition->set_id(entry->table_id);
        partition->set_registry(reg, entry);
        partition->set_partition_id(entry->part_id);
        Partition* stored = partition.release();
        reg->store_table_partition(stored, entry);
        return stored;
    }

    // The entry's partition, opened from its directory when not loaded.
    Partition* load(partition_entry* entry) {
        if (Partition* loaded = reg->begin_load(entry)) {
            return loaded;
        }
        try {
            return create_table_partition(entry, std::filesystem::path(entry->path));
        } catch (...) {
            reg->abandon_load(entry);
            throw;
        }
    }

    // Whether a directory is there for a creation to use. One left marked
    // dropped (its removal cut short) is removed, so that the new partition
    // does not take up its files; a directory that cannot be opened fails the
    // creation and stays as it is.
    static bool clear_dropped_directory(const std::filesystem::path& path) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        if (status.type() == std::filesystem::file_type::not_found) {
            return false;
        }
        if (ec) {
            throw errors::system_error(ec, fmt::format("Could not read partition directory '{}'", path.string()));
        }
        Partition leftover(path);
        if (!leftover.is_dropped()) {
            return true;
        }
        logging::info("Remove dropped partition directory '{}' before creating it again", path.string());
        leftover.remove_dropped();
        return false;
    }

    // Left behind, a half-made directory would fail the next start-up walk.
    static void remove_failed_directory(const std::string& path) noexcept {
        try {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            if (ec) {
                logging::error("Could not remove directory '{}' of a failed partition creation: {}", path,
                               ec.message());
            }
        } catch (...) {
            // The creation's own failure is the one reported.
        }
    }

    std::shared_ptr<registry> reg;  // shared with every loaded partition and catalog
};

}  // namespace velmora::storage
