// velmora::merge_tree::mem_table::persistable: one mem-table as the merge tree
// sees it. It orders the one writer against readers with its shared mutex,
// remembers the last row written, can be frozen read-only, and once the
// mem-table has been written as a segment keeps that segment as its fallback
// and lets the mem-table and its buffer go; lookups and open cursors carry on
// against the segment. Always owned by a std::shared_ptr. States: active, then
// locked, then flushed; never back. Lock order: the tree's locks, then this one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "common/flat_tuple.h"
#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/mem-table/data_region.h"
#include "merge-tree/mem-table/mem_table.h"
#include "merge-tree/mem-table/primary_key_index.h"
#include "merge-tree/parsed_tuple.h"
#include "merge-tree/persisted_row_tag.h"
#include "merge-tree/search_result.h"
#include "schema/descriptor.h"

namespace velmora::merge_tree {

class segment;

}  // namespace velmora::merge_tree

namespace velmora::merge_tree::mem_table {

class persistable;
using memtable_ptr = std::shared_ptr<persistable>;

class persistable : public std::enable_shared_from_this<persistable> {
public:
    class iterator;
    // Keeps the mem-table whose buffer a row view points into alive; empty
    // when the view points elsewhere.
    using row_pin = std::shared_ptr<const mem_table>;

    persistable(const schema::descriptor& schema, data_region::buffer_t buffer);
    persistable(const persistable&) = delete;
    persistable& operator=(const persistable&) = delete;

    // errors::error "Inserting in the RO memtable!" once locked.
    void insert(const parsed_tuple& row, tx_timestamp ts, const rowid_t& rowid);

    // The visible version of `key` (a key material tuple) at `read_ts`, its
    // requested columns copied out, so the result outlives the lock and the
    // mem-table.
    search_result<flat_tuple> search(tx_timestamp read_ts, const material_tuple& key,
                                     const column_picker& picker) const;

    // Only for the active persistable, which has no fallback; called by its one writer.
    bool fits(std::size_t size) const noexcept { return _mem_table->fits(size); }
    // The free bytes, 0 once the segment has taken over.
    std::size_t max_size() const;
    persisted_row_tag get_last_row_tag() const;
    bool is_locked() const noexcept { return locked.load(); }
    void lock() noexcept { locked.store(true); }

    // The rows, for writing them as a segment; only before set_fallback.
    const mem_table& get_memtable() const noexcept { return *_mem_table; }
    const schema::descriptor& get_schema() const noexcept { return schema; }
    const material_tuple_schema& get_material_key_schema() const noexcept { return material_key_schema; }
    const material_tuple_schema& get_material_row_schema() const noexcept { return material_row_schema; }

    // A cursor standing on the first row; std::bad_weak_ptr when no shared
    // pointer owns this persistable.
    iterator get_iterator(const material_tuple_schema& row_schema, const column_picker& picker);

    // The segment written from the mem-table takes over; the mem-table goes
    // (and its buffer back to the region) once no row pin holds it.
    void set_fallback(std::shared_ptr<segment> seg);

private:
    // Answered by the fallback segment (persistable_fallback.cpp).
    search_result<flat_tuple> search_fallback(tx_timestamp read_ts, const material_tuple& key,
                                              const column_picker& picker) const;

    schema::descriptor schema;                  // copy of the tree's schema
    material_tuple_schema material_key_schema;  // the key columns
    material_tuple_schema material_row_schema;  // every column, in mem-table order
    persisted_row_tag last_row;                 // the row inserted last
    mutable std::shared_mutex mutex;            // exclusive: insert, set_fallback; shared: readers
    std::atomic<bool> locked{false};            // read-only once set
    std::shared_ptr<mem_table> _mem_table;      // null after set_fallback
    std::shared_ptr<segment> fallback;          // null until set_fallback
};

// The mem-table cursor. It holds no lock and no trusted node pointer between
// steps: each step takes the owner's shared lock and first finds its entry
// again by id (inserts only move an entry right, within its leaf or into a
// new leaf after it). Once the owner has a fallback the cursor finds its row
// in the segment and goes on there. One thread at a time.
class persistable::iterator : public primary_key_index::iterator {
public:
    iterator(iterator&&) noexcept = default;
    iterator& operator=(iterator&&) noexcept = default;

    // Whether the cursor stands on a row.
    bool valid() const noexcept { return !exhausted; }
    // Moves to the next row; false when there is none, and from then on.
    bool get_next_tuple();

    bool is_tombstone() const noexcept { return cached_tombstone; }
    tx_timestamp timestamp() const noexcept { return cached_ts; }
    // Key element `column` of the current row, from the cursor's own copy.
    bytes_view key_column(const material_tuple_schema& schema, column_t column) const {
        return cached_key.get_element_bytes(schema, column);
    }

    // The requested columns of the current row (NULL past a removal's key).
    // In mem-table mode the views point into the mem-table buffer: hold the
    // returned pin for as long as they are used, and no longer, since a pin
    // keeps a whole region buffer from going back.
    [[nodiscard]] row_pin read_tuple(const material_tuple_schema& schema, tuple_view& row);

private:
    friend class persistable;

    // A row number in the fallback segment that means "not switched yet".
    static constexpr std::size_t NOT_SWITCHED = ~std::size_t{0};

    iterator(std::shared_ptr<persistable> owner, primary_key_index::iterator start,
             const material_tuple_schema& schema, const column_picker& picker);

    // All under the owner's shared lock.
    void update_cache();
    void memtable_iterator_catchup();

    // Fallback mode (persistable_fallback.cpp): on the segment, without the owner's lock.
    bool get_next_tuple_fallback();
    void read_tuple_fallback(tuple_view& row);
    void update_cache_fallback();
    void switch_to_fallback();

    std::shared_ptr<persistable> owner;          // keeps the persistable alive
    std::uintptr_t entry_id = 0;                 // the current entry, in mem-table mode
    std::size_t equal_after = 0;                 // entries after it with its key and timestamp
    std::size_t position = NOT_SWITCHED;         // the current row in the fallback segment
    const material_tuple_schema* schema;         // the tree's row material schema
    tx_timestamp cached_ts = 0;                  // of the current row
    bool cached_tombstone = false;               // of the current row
    bool exhausted = false;                      // no current row: ran off the end or none at all
    material_tuple cached_key;                   // key slots point into cached_key_data, others null
    std::vector<std::byte> cached_key_data;      // the cursor's copy of the current key
    column_reader_pack pack;                     // readers of the fallback segment
    column_picker picker;                        // the scan's columns
};

}  // namespace velmora::merge_tree::mem_table
