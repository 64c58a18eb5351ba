// One partition of one table, kept in one merge tree whose directory also holds
// the "name" file with the table's name. It is what the registry loads, and an
// abstract_table that cursors scan. A retention token lets a dropped
// partition's files outlive it until its last open scan is closed: bit 0 is set
// until the drop, and every open scan adds 2; the first to bring it to 0 removes
// the tree's files. Thread safety: any thread may call any member; the tree
// serializes reads, writes and compaction with its own locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/abstract_iterator.h"
#include "common/abstract_table.h"
#include "common/identifier.h"
#include "common/types.h"
#include "merge-tree/merge_tree.h"
#include "merge-tree/persisted_row_tag.h"
#include "schema/column_descriptor.h"
#include "schema/column_info.h"
#include "schema/descriptor.h"
#include "storage/partition_entry.h"
#include "storage/registry.h"
#include "utils/bitset.h"

namespace velmora::storage {

class table_partition : public abstract_table {
public:
    using registry = basic_registry<table_partition>;
    using partition_entry = basic_partition_entry<table_partition>;

    static inline const std::string TABLENAME_FILENAME = "name";

    // Opens the merge tree stored in `directory`.
    explicit table_partition(const std::filesystem::path& directory);
    // Creates a merge tree under `schema` in `directory`.
    table_partition(const schema::descriptor& schema, const std::filesystem::path& directory);
    // Creates the merge tree, then writes the "name" file; when that fails the
    // tree is closed again and the failure propagates.
    table_partition(const schema::descriptor& schema, const std::filesystem::path& directory,
                    const std::string& name);
    // Closes the merge tree (its active mem-table is written).
    ~table_partition() override;

    // Whether `directory` holds a partition whose creation never completed:
    // no "name" file, which creation puts in place last, and nothing but the
    // regular files creation writes before it. No row of it was ever
    // acknowledged. Anything else there (a layout, a segment, the drop marker,
    // a directory or link of one of those names) means it is not one.
    static bool is_unfinished(const std::filesystem::path& directory);

    // The "name" file: store_name puts it in place whole (written aside and
    // renamed) and fails when it exists, reset_name replaces it, load_name
    // reads it whole.
    void store_name(const std::string& name) const;
    void reset_name(const std::string& name) const;
    std::string load_name() const;

    void set_registry(const std::shared_ptr<registry>& reg, partition_entry* entry);
    void set_partition_id(partition_id_t id) { partition_id = id; }
    partition_id_t get_partition_id() const { return partition_id; }

    // Gives the holder's reference back to the registry, which may destroy this
    // object; outside a registry destroys it.
    void release();

    void set_low_watermark(tx_timestamp ts) { tree->set_low_watermark(ts); }
    persisted_row_tag get_last_persisted() const { return tree->get_last_persisted_row_tag(); }

    const schema::descriptor& get_schema() const override { return tree->get_schema(); }
    const std::filesystem::path& get_directory() const { return tree->get_directory(); }

    bool is_dropped() const { return tree->is_dropped(); }
    // Deletes the directory of a tree marked dropped; no scan may be open.
    void remove_dropped() { tree->remove_dropped(); }
    // Marks the tree dropped; its files go now, or when its last open scan
    // closes. A second drop does nothing.
    void drop();

    // The row visible at `ts` as a binary tuple; empty when there is none.
    std::vector<std::byte> read(tx_timestamp ts, corvane::bytes_view key) { return tree->read(ts, key); }
    void upsert(const tx_timestamp& ts, const corvane::uuid& rowid, corvane::bytes_view row) {
        tree->upsert(ts, rowid, row);
    }
    // True when the key had a live newest version and a removal was written.
    bool remove(const tx_timestamp& ts, const corvane::uuid& rowid, corvane::bytes_view key) {
        return tree->remove(ts, rowid, key);
    }
    // Writes every mem-table and merges all data into the last level.
    void do_full_compaction() { tree->make_full_compaction(); }

    // Schema changes are not supported: they throw std::runtime_error "not
    // implemented" and change nothing.
    [[noreturn]] void add_column(const schema::column_descriptor& column);
    [[noreturn]] void drop_column(const std::string& name);
    [[noreturn]] void modify_column(const std::string& name, const schema::column_info& info);

    // A scan at `ts` over `columns`, holding the partition loaded and its files
    // kept until the iterator is destroyed; null when the partition is dropped.
    std::unique_ptr<abstract_iterator> get_projection_pipeline(tx_timestamp ts,
                                                               const utils::bitset& columns) override;

    // The end of one scan: gives its hold on the files and on the registry
    // entry back. Runs from the iterator's destructor, so nothing escapes it.
    void on_cursor_close() noexcept;

    // The partition's tree (for tests and tools).
    merge_tree::merge_tree& get_tree() const { return *tree; }

    // Bit 0 while not dropped, plus 2 per open scan (for tests).
    std::uint64_t get_retention_token() const { return retention_token.load(); }

private:
    static constexpr std::uint64_t ALIVE = 1;
    static constexpr std::uint64_t SCAN = 2;

    void write_name(const std::string& name, bool replace) const;
    // The tree's files go, unless they went already; failures are logged,
    // since no caller could act on them.
    void remove_files() noexcept;

    std::unique_ptr<merge_tree::merge_tree> tree;  // the partition's data; its directory is the partition's
    partition_id_t partition_id{};                 // set by the registry's loading step
    partition_entry* entry = nullptr;              // this partition's registry entry, with reg
    std::shared_ptr<registry> reg;                 // empty outside a registry
    std::atomic<std::uint64_t> retention_token{ALIVE};
    std::atomic<bool> files_removed{false};  // the token reached 0 and the files went
};

}  // namespace velmora::storage
