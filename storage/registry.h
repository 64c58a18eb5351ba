// The registry of the partitions stored under one root directory: one entry per
// partition, loaded or not, with the references held on it. A partition is
// loaded by the holder that finds it unloaded and destroyed (closed) by the
// release of its last reference; others asking meanwhile wait for that load or
// close, and take a failed load over. Loading and closing run outside the mutex.
// Thread safety: every member may be called from any thread; the partitions'
// is_dropped and set_low_watermark are called with the mutex held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "assertions/assertion_logger.h"
#include "common/identifier.h"
#include "common/types.h"
#include "storage/partition_entry.h"
#include "storage/partition_info.h"
#include "storage/storage_layout.h"
#include "utils/log.h"

namespace velmora::storage {

template <typename Partition>
class basic_registry : public std::enable_shared_from_this<basic_registry<Partition>> {
public:
    using partition_entry = basic_partition_entry<Partition>;
    using key_type = std::pair<table_id_t, partition_id_t>;

    // Orders by table id, then partition id; a bare table id stands for all
    // partitions of the table, so that they can be found as a range.
    struct comparator {
        using is_transparent = void;
        bool operator()(const key_type& a, const key_type& b) const { return a < b; }
        bool operator()(const key_type& a, const table_id_t& b) const { return a.first < b; }
        bool operator()(const table_id_t& a, const key_type& b) const { return a < b.first; }
    };

    // One counted reference: a non-empty pointer gives it back when destroyed.
    struct deleter {
        basic_registry* reg = nullptr;
        void operator()(partition_entry* entry) const { reg->release(entry); }
    };
    using entry_ptr = std::unique_ptr<partition_entry, deleter>;

    // Registers every partition stored under `root` (see list_partition_directories),
    // unloaded. Each is opened once to read its name; one found dropped, and
    // one whose creation never completed (not opened), is removed instead, but
    // only after every partition has been read, so that a failure to open or
    // read one (which fails the construction) deletes nothing.
    explicit basic_registry(std::filesystem::path root);
    ~basic_registry();

    basic_registry(const basic_registry&) = delete;
    basic_registry& operator=(const basic_registry&) = delete;

    const std::filesystem::path& get_root_dir() const { return root_dir; }

    // A new entry holding one reference, or empty when the pair is registered.
    // An incomplete entry is being created by the caller, who must end with
    // store_table_partition or abandon_creation. Waits while a gone entry of
    // the same pair is still referenced or closing, so that its directory is
    // no longer in use when the new one is made.
    entry_ptr make_entry(const std::string& name, table_id_t table_id, partition_id_t part_id, bool incomplete);

    // One more reference on an entry the caller already holds one on.
    void acquire(partition_entry* entry);
    // With the mutex held by `lock`: adds one reference, then waits while the
    // entry is being created, loaded or closed by someone else. False when the
    // entry turned out gone (its creation failed); the reference is held either way.
    bool acquire_and_wait_until_complete(std::unique_lock<std::mutex>& lock, partition_entry* entry);
    // Gives one reference back. The last one destroys a loaded partition outside
    // the mutex, and erases the entry when the partition was dropped. The
    // registry stays alive until this returns, even when that partition held its
    // last share.
    void release(partition_entry* entry);

    // The entry with a reference taken as acquire_and_wait_until_complete does,
    // or empty when absent (never registered, gone, or its creation failed).
    entry_ptr find_table_partition_entry(table_id_t table_id, partition_id_t part_id);
    // Every present entry of a table in partition-id order, each taken so.
    std::vector<entry_ptr> find_entries(table_id_t table_id);

    // The loading protocol of a reference holder: the loaded partition, or null
    // when the caller is now the one loading it; it then ends with
    // store_table_partition or abandon_load. Waits while someone else loads it
    // or its previous object is still closing.
    Partition* begin_load(partition_entry* entry);
    // Installs a loaded or created partition: applies the low watermark, marks
    // the entry complete and wakes the waiters.
    void store_table_partition(Partition* partition, partition_entry* entry);
    // The caller's load failed: the next waiter may try.
    void abandon_load(partition_entry* entry);
    // The caller's creation failed: waiters get nothing, and the pair is free
    // again once the last of their references is given back.
    void abandon_creation(partition_entry* entry);

    // Copies of the entries in map order, leaving out partitions dropped,
    // gone or still being created.
    std::vector<partition_info> collect_partition_info();
    // Stores the low watermark and sets it on every loaded partition in map
    // order; partitions loaded later get it when they are stored.
    void broadcast_low_watermark(tx_timestamp ts) noexcept;

    // The references held on a partition, 0 when it is not registered.
    size_t reference_count(table_id_t table_id, partition_id_t part_id);

private:
    using map_type = std::map<key_type, std::unique_ptr<partition_entry>, comparator>;

    static key_type key_of(const partition_entry& entry) { return {entry.table_id, entry.part_id}; }
    // With the mutex held: takes one reference away from an entry whose
    // partition is not loaded, erasing it when it is gone and unreferenced.
    void unreference_locked(partition_entry* entry);
    void erase_if_unused_locked(partition_entry* entry);

    std::filesystem::path root_dir;   // the storage directory
    map_type partitions;              // every registered partition
    tx_timestamp low_watermark = 0;   // the last one broadcast
    std::mutex mutex;                 // guards all of the above and every entry
    std::condition_variable condvar;  // an entry changed: loaded, released, closed or erased
};

template <typename Partition>
basic_registry<Partition>::basic_registry(std::filesystem::path root) : root_dir(std::move(root)) {
    std::vector<std::unique_ptr<Partition>> dropped;
    std::vector<std::filesystem::path> unfinished;
    for (const stored_partition& stored : list_partition_directories(root_dir)) {
        if (Partition::is_unfinished(stored.path)) {
            unfinished.push_back(stored.path);
            continue;
        }
        auto partition = std::make_unique<Partition>(stored.path);
        if (partition->is_dropped()) {
            dropped.push_back(std::move(partition));
            continue;
        }
        const std::string name = partition->load_name();
        // The reference goes back at once: registered and unloaded.
        make_entry(name, stored.table_id, stored.part_id, false);
    }
    for (std::unique_ptr<Partition>& partition : dropped) {
        partition->remove_dropped();
        partition.reset();
    }
    // A crash cut their creation short: no row of them was ever acknowledged.
    for (const std::filesystem::path& path : unfinished) {
        logging::warn("Remove partition directory '{}' whose creation never completed", path.string());
        std::filesystem::remove_all(path);
    }
}

template <typename Partition>
basic_registry<Partition>::~basic_registry() {
    for ([[maybe_unused]] const auto& [key, entry] : partitions) {
        VELMORA_DEV_ASSERT(entry->partition == nullptr && !entry->closing,
                           "partition " << entry->part_id.id() << " of table " << entry->table_id.id());
    }
}

template <typename Partition>
auto basic_registry<Partition>::make_entry(const std::string& name, table_id_t table_id, partition_id_t part_id,
                                           bool incomplete) -> entry_ptr {
    const std::filesystem::path path = partition_directory(root_dir, table_id, part_id);
    logging::info("Add partition `{}` of table `{}` with UUID `{}` at directory `{}`", part_id, name, table_id,
                  path.string());
    auto entry = std::make_unique<partition_entry>(partition_info{name, table_id, part_id}, path.string(), incomplete);
    const key_type key{table_id, part_id};
    std::unique_lock lock(mutex);
    for (;;) {
        const auto it = partitions.find(key);
        if (it == partitions.end()) {
            partition_entry* raw = entry.get();
            partitions.emplace(key, std::move(entry));
            return entry_ptr(raw, deleter{this});
        }
        if (!it->second->gone) {
            return {};
        }
        condvar.wait(lock);
    }
}

template <typename Partition>
void basic_registry<Partition>::acquire(partition_entry* entry) {
    const std::lock_guard lock(mutex);
    VELMORA_DEV_ASSERT(entry->ref_count > 0);
    ++entry->ref_count;
}

template <typename Partition>
bool basic_registry<Partition>::acquire_and_wait_until_complete(std::unique_lock<std::mutex>& lock,
                                                                partition_entry* entry) {
    ++entry->ref_count;
    condvar.wait(lock, [entry] { return entry->gone || entry->partition || !(entry->loading || entry->closing); });
    return !entry->gone;
}

template <typename Partition>
void basic_registry<Partition>::release(partition_entry* entry) {
    // Declared first so that it goes last, after the lock: destroying the
    // partition may give up the registry's last share held elsewhere.
    std::shared_ptr<basic_registry> keep_alive;
    Partition* closed = nullptr;
    {
        const std::lock_guard lock(mutex);
        VELMORA_ASSERT(entry->ref_count > 0, "partition " << entry->part_id.id() << " of table " << entry->table_id.id());
        if (entry->ref_count > 1 || entry->partition == nullptr) {
            unreference_locked(entry);
            return;
        }
        entry->ref_count = 0;
        closed = std::exchange(entry->partition, nullptr);
        entry->closing = true;
        entry->gone = closed->is_dropped();
        keep_alive = this->weak_from_this().lock();
    }
    delete closed;
    const std::lock_guard lock(mutex);
    entry->closing = false;
    erase_if_unused_locked(entry);
    condvar.notify_all();
}

template <typename Partition>
void basic_registry<Partition>::unreference_locked(partition_entry* entry) {
    VELMORA_DEV_ASSERT(entry->ref_count > 1 || entry->partition == nullptr);
    --entry->ref_count;
    erase_if_unused_locked(entry);
    condvar.notify_all();
}

template <typename Partition>
void basic_registry<Partition>::erase_if_unused_locked(partition_entry* entry) {
    if (entry->gone && entry->ref_count == 0 && !entry->closing) {
        partitions.erase(key_of(*entry));
    }
}

template <typename Partition>
auto basic_registry<Partition>::find_table_partition_entry(table_id_t table_id, partition_id_t part_id) -> entry_ptr {
    std::unique_lock lock(mutex);
    const auto it = partitions.find(key_type{table_id, part_id});
    if (it == partitions.end() || it->second->gone) {
        return {};
    }
    partition_entry* entry = it->second.get();
    if (!acquire_and_wait_until_complete(lock, entry)) {
        unreference_locked(entry);
        return {};
    }
    return entry_ptr(entry, deleter{this});
}

template <typename Partition>
auto basic_registry<Partition>::find_entries(table_id_t table_id) -> std::vector<entry_ptr> {
    std::vector<partition_entry*> held;
    std::unique_lock lock(mutex);
    try {
        // Resumed by key after every wait: entries may be erased meanwhile.
        for (auto it = partitions.lower_bound(table_id); it != partitions.end() && it->first.first == table_id;) {
            const key_type key = it->first;
            partition_entry* entry = it->second.get();
            if (!entry->gone) {
                held.reserve(held.size() + 1);  // before the reference, so that push_back cannot throw
                if (acquire_and_wait_until_complete(lock, entry)) {
                    held.push_back(entry);
                } else {
                    unreference_locked(entry);
                }
            }
            it = partitions.upper_bound(key);
        }
    } catch (...) {
        lock.unlock();
        for (partition_entry* entry : held) {
            release(entry);
        }
        throw;
    }
    lock.unlock();
    std::vector<entry_ptr> found;
    try {
        found.reserve(held.size());
    } catch (...) {
        for (partition_entry* entry : held) {
            release(entry);
        }
        throw;
    }
    for (partition_entry* entry : held) {
        found.emplace_back(entry, deleter{this});
    }
    return found;
}

template <typename Partition>
Partition* basic_registry<Partition>::begin_load(partition_entry* entry) {
    std::unique_lock lock(mutex);
    VELMORA_DEV_ASSERT(entry->ref_count > 0 && !entry->gone);
    condvar.wait(lock, [entry] { return entry->partition || !(entry->loading || entry->closing); });
    if (entry->partition == nullptr) {
        entry->loading = true;
    }
    return entry->partition;
}

template <typename Partition>
void basic_registry<Partition>::store_table_partition(Partition* partition, partition_entry* entry) {
    const std::lock_guard lock(mutex);
    partition->set_low_watermark(low_watermark);
    entry->partition = partition;
    entry->incomplete = false;
    entry->loading = false;
    condvar.notify_all();
}

template <typename Partition>
void basic_registry<Partition>::abandon_load(partition_entry* entry) {
    const std::lock_guard lock(mutex);
    entry->loading = false;
    condvar.notify_all();
}

template <typename Partition>
void basic_registry<Partition>::abandon_creation(partition_entry* entry) {
    const std::lock_guard lock(mutex);
    entry->loading = false;
    entry->gone = true;
    condvar.notify_all();
}

template <typename Partition>
std::vector<partition_info> basic_registry<Partition>::collect_partition_info() {
    std::vector<partition_info> infos;
    const std::lock_guard lock(mutex);
    for (const auto& [key, entry] : partitions) {
        if (entry->gone || entry->incomplete || (entry->partition && entry->partition->is_dropped())) {
            continue;
        }
        infos.push_back(static_cast<const partition_info&>(*entry));
    }
    return infos;
}

template <typename Partition>
void basic_registry<Partition>::broadcast_low_watermark(tx_timestamp ts) noexcept {
    const std::lock_guard lock(mutex);
    low_watermark = ts;
    for (const auto& [key, entry] : partitions) {
        if (entry->partition) {
            entry->partition->set_low_watermark(ts);
        }
    }
}

template <typename Partition>
size_t basic_registry<Partition>::reference_count(table_id_t table_id, partition_id_t part_id) {
    const std::lock_guard lock(mutex);
    const auto it = partitions.find(key_type{table_id, part_id});
    return it == partitions.end() ? 0 : it->second->ref_count;
}

}  // namespace velmora::storage
