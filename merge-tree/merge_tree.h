// The log-structured merge tree of one table partition, owning one directory:
// the "schema" file, the "dropped" marker, one directory per segment named by
// its sequence number, and the layout file "_layout_<n>" of the current state.
// Rows go into the active mem-table; full mem-tables are frozen and written as
// segments by one flush task at a time on the worker pool; the state of levels
// is immutable and replaced as a whole. Every change reaches disk as segments
// made durable first, then a layout file replaced atomically, then the files
// it supersedes deleted durably, and only then the segments that only those
// named.
//
// Threads: any thread may call the public operations once the constructor has
// returned. Locks, always in this order: modification_mutex (shared for point
// reads and while a scan takes its snapshot, exclusive for writes, synchronous
// flushes, dropping and full compaction; the region's balancer only
// try-locks it), memtables_mutex (the list of frozen mem-tables and the
// state swap of a finished flush), then a mem-table's own lock;
// low_watermark_mutex and state_mutex are taken alone. The flush task holds
// no tree lock while it writes and merges. A writer that needs a mem-table
// buffer while mem-tables that a failed flush left are frozen first retries
// their flush once and is refused if it fails, so that a failing tree takes
// no further buffer. Otherwise it waits for a buffer under the exclusive lock
// only while a flush may still free one: once this tree's flush has failed it
// is refused, and once a round of the region's flushes has failed and freed
// nothing while no flush is pending (other trees' failed mem-tables hold the
// buffers) it gets the region's failure. The region's balancer retries the
// other trees' flushes.
// modification_mutex lets a waiting writer go before new readers, so no
// thread may take it shared twice, nor wait while holding it shared for work
// that needs it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/compaction.h"
#include "merge-tree/layout_recovery.h"
#include "merge-tree/merge_helper.h"
#include "merge-tree/mem-table/data_region.h"
#include "merge-tree/mem-table/flusher_interface.h"
#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/merge_tree_iterator.h"
#include "merge-tree/persisted_row_tag.h"
#include "merge-tree/seqno.h"
#include "merge-tree/snapshot.h"
#include "merge-tree/tree_state.h"
#include "schema/descriptor.h"
#include "storage/tuple_schema.h"
#include "utils/bitset.h"
#include "utils/writer_preferring_mutex.h"

namespace velmora::merge_tree {

class merge_tree final : public mem_table::flusher_interface {
public:
    static inline const std::string SCHEMA_FILENAME = "schema";
    static inline const std::string DROPPED_FILENAME = "dropped";
    static inline const std::string LAYOUT_FILENAME_PREFIX = "_layout_";

    // The greatest timestamp: a read at it sees the newest version.
    static constexpr tx_timestamp NEWEST = INT64_MAX;

    // One column of the newest version of a key.
    struct read_result {
        bool found = false;                           // the key has a live newest version
        std::optional<std::vector<std::byte>> result;  // the value; none when NULL or not found
    };

    // Loads the tree in `directory`; every failure is errors::error "Could not
    // load merge-tree from directory "<dir>" : <cause>".
    explicit merge_tree(const std::filesystem::path& directory);
    // Creates a tree under `schema`, or reopens the tree found in `directory`
    // when it was made with the same schema. The directory, and each parent
    // made for it, is durable in its parent when this returns.
    merge_tree(const velmora::schema::descriptor& schema, const std::filesystem::path& directory);
    merge_tree(const merge_tree&) = delete;
    merge_tree& operator=(const merge_tree&) = delete;
    // Unregisters and writes every mem-table; failures are logged.
    ~merge_tree() override;

    // The region's request: false at once when the tree is busy.
    bool flush() override;

    void set_low_watermark(tx_timestamp ts);
    tx_timestamp get_low_watermark() const;

    const velmora::schema::descriptor& get_schema() const { return schema; }
    const std::filesystem::path& get_directory() const { return storage_dir; }
    bool is_dropped() const { return dropped.load(); }
    // True when this call marked the tree; the marker is durable when it returns.
    bool mark_as_dropped();
    // Deletes the tree directory: every other entry, a sync of the directory,
    // then the "dropped" marker with it, so that after a crash or a power loss
    // a removal cut short still reads as dropped. Call with no iterator of the
    // tree open.
    void remove_dropped();

    // The segment capacity of a level: MERGE_TREE_FANOUT (taken at the first
    // call in the process) to the power of the level.
    static size_t get_max_size(level_t level);

    void upsert(const tx_timestamp& ts, const rowid_t& rowid, corvane::bytes_view row);
    // True when the key had a live newest version and a removal was written.
    bool remove(const tx_timestamp& ts, const rowid_t& rowid, corvane::bytes_view key);
    // Writes the active mem-table (and any left frozen) and waits.
    void flush_memtable();
    // Waits for the flush in flight and rethrows its failure once.
    bool wait_for_flush();

    // The row visible at `ts` as a binary tuple; empty when there is none.
    std::vector<std::byte> read(tx_timestamp ts, corvane::bytes_view key);
    read_result read(corvane::bytes_view key, column_t column);
    persisted_row_tag get_last_persisted_row_tag() const;
    // A scan of the rows visible at `ts`, each holding the chosen columns. The
    // shared lock is held only while its snapshot is taken and its first
    // segments load; the iterator owns the snapshot and holds no lock after.
    std::unique_ptr<merge_tree_iterator> get_iterator(tx_timestamp ts, const velmora::utils::bitset& columns) const;

    // Writes every mem-table and merges all data into the last level, which
    // respects its capacity afterwards; returns its segments.
    tree_level make_full_compaction();

    // The current state: levels and tag (for scans, tools and tests).
    tree_state_ptr get_state() const;

private:
    // The written segment of the oldest frozen mem-table, kept while its
    // flush has not been published, so that a retry does not write it again.
    struct pending_flush {
        mem_table::memtable_ptr memtable;
        std::shared_ptr<segment> seg;
    };

    // Of the tree-wide lock, and of the list of frozen mem-tables.
    using exclusive_lock = std::unique_lock<utils::writer_preferring_mutex>;
    using exclusive_list_lock = std::unique_lock<std::shared_mutex>;

    // After a failed mark_as_dropped; logs what it cannot undo.
    void remove_marker_after_failure() noexcept;

    // Construction.
    void check_new_schema(const std::filesystem::path& directory) const;
    void derive_schemas();
    void recover();

    // State and layout files.
    void update_state(tree_state_ptr state);
    void save_layout(const tree_state& state);
    void commit(const tree_state& state, std::optional<merge_helper> helper);
    commit_function commit_to(const tree_state& state);
    void retire_replaced_segments();
    void remove_excessive_layouts();
    void remove_unused_segments(const tree_state& state);

    // Writes and flushes.
    void ensure_memtable_for_insert(tuple_size_t size);
    // Waits for the flush in flight; when frozen mem-tables are left after
    // it, retries their flush once and refuses the write if that fails.
    void retry_failed_flush();
    mem_table::memtable_ptr create_memtable();
    // The refusal of a write that needs a mem-table this tree cannot free.
    [[noreturn]] void refuse_write(std::string_view cause) const;
    bool lock_and_push_active_memtable(mem_table::memtable_ptr next);
    void flush_memtable_async();
    void write_memtables();
    void write_memtable(const mem_table::memtable_ptr& memtable);
    bool do_flush_memtable(const exclusive_lock& proof);
    mem_table::memtable_ptr get_last_memtable() const;

    // Reads.
    snapshot take_snapshot() const;
    bool if_exists(const snapshot& snap, tx_timestamp ts, const material_tuple& key, const column_picker& picker,
                   const std::function<void(const tuple_view&)>& routine) const;
    std::vector<std::byte> read_internal(tx_timestamp ts, corvane::bytes_view key, const snapshot& snap) const;
    const storage::tuple_schema& get_row_schema() const { return *row_tuple_schema; }
    const material_tuple_schema& get_row_material_schema() const { return *row_material_schema; }

    tree_state_ptr current_state;                       // read and replaced under state_mutex
    mutable std::mutex state_mutex;                     // makes the swap of current_state atomic
    mutable std::shared_mutex memtables_mutex;          // guards locked_memtables
    std::deque<mem_table::memtable_ptr> locked_memtables;  // frozen, oldest first
    // The tree-wide lock. Point reads hold it shared for as long as they read,
    // so a waiting writer must keep new readers out.
    mutable utils::writer_preferring_mutex modification_mutex;
    mem_table::memtable_ptr active_memtable;            // takes new rows; null until the next write
    velmora::schema::descriptor schema;                 // the table schema
    std::unique_ptr<storage::tuple_schema> key_tuple_schema;     // a key's binary tuple, key order
    material_tuple_schema key_material_schema;                  // a key as a material tuple
    std::unique_ptr<storage::tuple_schema> row_tuple_schema;     // a whole row's binary tuple
    std::unique_ptr<material_tuple_schema> row_material_schema;  // a whole row as a material tuple
    tx_timestamp low_watermark = 0;                     // merges drop versions no read at or above it sees
    mutable std::mutex low_watermark_mutex;             // guards low_watermark
    std::filesystem::path storage_dir;                  // the tree directory
    seqno_helper namer;                                 // numbers of new directories and layouts
    std::atomic<bool> dropped{false};                   // the tree is marked dropped
    bool removed = false;                               // remove_dropped ran; under modification_mutex
    std::future<void> flush_future;                     // the flush in flight, if any
    std::atomic<bool> flush_failed{false};              // that flush has failed; cleared as the next starts
    std::shared_ptr<mem_table::data_region> region;     // hands out mem-table buffers

    // Owned by whoever writes (the flush task, or a caller holding the
    // exclusive lock after waiting for it).
    std::optional<pending_flush> pending;               // see pending_flush
    std::optional<std::filesystem::path> current_layout;  // the layout file of the newest saved state
    std::vector<std::filesystem::path> superseded_layouts;  // deletable once a newer layout is durable
    // What the merges of a change replaced, marked for removal only once the
    // state without them is published: until then the published state may
    // still list them, and a failed change leaves them listed.
    std::vector<std::shared_ptr<segment>> replaced_segments;
    // Replaced segments of published states that a superseded layout file
    // still on disk may name: marked once every such file is durably gone.
    std::vector<std::shared_ptr<segment>> unlisted_segments;
    // What the layout files that recovery passed over may name: never removed.
    kept_segments kept;
};

}  // namespace velmora::merge_tree
