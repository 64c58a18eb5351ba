// The scan of one merge tree at one read timestamp: hands out, in key order,
// the newest version visible at that timestamp of every key that is not
// removed, merging the snapshot's mem-table cursors (newest first) with one
// cursor per non-empty level (level 0 first). Sources are ordered by key, then
// newer timestamp, then source number, so the first row of a key is the one
// that decides it. Level cursors load their next segments ahead on the
// process-wide worker pool; while the current segment's remaining rows sort
// before every other source the scan reads it straight through. The iterator
// owns its snapshot and holds no tree lock. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <queue>
#include <string_view>
#include <vector>

#include "common/abstract_iterator.h"
#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/mem-table/persistable.h"
#include "merge-tree/snapshot.h"
#include "merge-tree/tree_state.h"
#include "schema/descriptor.h"
#include "utils/bitset.h"
#include "utils/mt_queue.h"

namespace velmora::merge_tree {

class merge_tree_iterator : public abstract_iterator {
public:
    enum class iterator_state : int { FAST_FORWARD = 0, COMPARE = 1, FINISH = 2 };
    class level_state;

    // Segments each level cursor keeps loading ahead of its current one.
    static constexpr std::size_t PREFETCH_SEGMENTS = 4;
    // Passed by every segment load on its worker thread.
    static constexpr std::string_view LOAD_FAILPOINT = "scan.load_segment";

    // Waits until the first segment of every level is loaded; a failed load
    // is thrown here. `columns` selects the output columns, ascending.
    merge_tree_iterator(const velmora::schema::descriptor& schema, snapshot snap, tx_timestamp ts,
                        const velmora::utils::bitset& columns);
    // Waits for the loads still in flight, releases the snapshot, then calls
    // on_close; nothing it throws leaves the destructor.
    ~merge_tree_iterator() override;

    // After a failure (a segment load, a mem-table cursor, the consumer) the
    // error is thrown and the iterator is finished: later calls return false.
    bool get_next(std::function<void(const tuple_view&)> consumer) override;

    column_t num_keys() const noexcept { return material_schema.num_fast_elements(); }
    corvane_type column_type(column_t key) const noexcept { return material_schema.get_element_type(key); }
    iterator_state get_state() const noexcept { return state; }
    std::size_t get_current_level() const noexcept { return current_level; }
    // The queued source whose current row sorts first; the queue must not be empty.
    std::size_t get_next_level() const { return queue.top().level_index; }
    bool is_memtable_level(std::size_t source) const noexcept { return source < memtable_state_vec.size(); }
    mem_table::persistable::iterator& get_memtable_state(std::size_t source) { return memtable_state_vec[source]; }
    const mem_table::persistable::iterator& get_memtable_state(std::size_t source) const {
        return memtable_state_vec[source];
    }
    level_state& get_level_state(std::size_t source) { return *level_state_vec[source - memtable_state_vec.size()]; }
    const level_state& get_level_state(std::size_t source) const {
        return *level_state_vec[source - memtable_state_vec.size()];
    }
    // The current row of a source standing on one.
    inline tx_timestamp get_timestamp(std::size_t source) const;
    inline bytes_view get_key_column(std::size_t source, column_t key) const;

private:
    struct queue_entry {
        std::size_t level_index;  // the source number
    };
    struct queue_comparator {
        const merge_tree_iterator* parent;
        bool operator()(const queue_entry& lhs, const queue_entry& rhs) const {
            return parent->compare_levels(lhs, rhs);
        }
    };

    // A priority queue that can also swap its top for another entry with one
    // sift, which is what a scan over interleaved sources does at every row.
    class source_queue : public std::priority_queue<queue_entry, std::vector<queue_entry>, queue_comparator> {
    public:
        using std::priority_queue<queue_entry, std::vector<queue_entry>, queue_comparator>::priority_queue;
        // Returns the top and puts `entry` in its place; the queue must not be empty.
        queue_entry replace_top(queue_entry entry);
    };

    // Whether lhs's current row sorts after rhs's.
    bool compare_levels(const queue_entry& lhs, const queue_entry& rhs) const;
    // FAST_FORWARD when the current source may run without the queue, else COMPARE.
    iterator_state check_fast_forward() const;
    // Makes the queue's top current, first putting the current source back when asked.
    void switch_to_next_level(bool put_back);
    // Steps the current source and recomputes the state.
    void next();
    // The same, with the step of a level read straight through done in place.
    void advance();

    // Key order of two keys given by element accessors; equal bytes decide
    // equality at once, other elements go to velmora::compare.
    template <typename A, typename B>
    int compare_keys(const A& a, const B& b) const;
    // Whether the key is the cached one.
    template <typename K>
    bool is_cached_key(const K& key) const;
    template <typename K>
    void cache_key(const K& key);

    tree_state_ptr current_tree_state;                         // keeps the segments alive
    iterator_state state = iterator_state::FINISH;
    material_tuple_schema material_schema;                     // the row layout; num_fast is the key count
    tx_timestamp tx_ts;                                        // the read timestamp
    column_picker picker;                                      // the requested columns
    source_queue queue;                                        // the waiting sources; the top sorts first
    std::size_t current_level = 0;                             // the current source, not in the queue
    snapshot::memtables_t memtables;                           // oldest first
    std::vector<mem_table::persistable::iterator> memtable_state_vec;  // newest first
    std::vector<std::unique_ptr<level_state>> level_state_vec;         // level 0 first
    std::vector<bool> key_bytes_decide;  // per key element: differing bytes are differing values
    std::size_t fixed_key_size = 0;      // a cached key's bytes when every element has a fixed size, else 0
    std::vector<std::byte> cached_key_data;  // the last decided key, laid out as a material key
    material_tuple cached_key;               // its elements, into cached_key_data
    bool has_cached_key = false;
    bool advance_pending = false;  // the row handed out last is still current
    tuple_view tuple;              // the row handed to the consumer

public:
    // Called once by the destructor when set; the owner assigns it after construction.
    std::function<void()> on_close;
};

// One level's cursor: walks the level's non-empty segments in order while
// up to PREFETCH_SEGMENTS loads of the next ones run on the worker pool. The
// load queue hands each loaded pack over to the scanning thread; a load reads
// only its immutable segment and the iterator's picker, both of which outlive
// it because the cursor waits for its loads before it goes. A load holds no
// share of either, so a retired segment's directory goes with the scan's
// snapshot, in the thread that releases the scan.
class merge_tree_iterator::level_state {
public:
    using segment_iterator = tree_level::const_iterator;

    // Schedules the first loads and waits for the first segment.
    level_state(merge_tree_iterator& parent, const tree_level& level);
    ~level_state();
    level_state(const level_state&) = delete;
    level_state& operator=(const level_state&) = delete;

    // Whether the cursor stands on a row.
    bool valid() const noexcept { return seg_num_tuples != 0; }
    // Moves to the next row of the current segment; false at its last row.
    bool next_in_segment() noexcept {
        if (seg_tuple + 1 < seg_num_tuples) {
            ++seg_tuple;
            return true;
        }
        return false;
    }
    // Makes the next loaded segment current, rethrowing its load's failure;
    // false when the level has no more segments.
    bool start_segment();

    tx_timestamp timestamp() const noexcept { return timestamp_at(seg_tuple); }
    bytes_view key_column(column_t key) const { return pack.get_reader(key + 1).value_bytes(seg_tuple); }
    bool is_tombstone() const {
        return tombstones != nullptr && tombstones->value_bytes(seg_tuple)[0] != std::byte{0};
    }
    bytes_view segment_last_key_column(column_t key) const {
        return pack.get_reader(key + 1).value_bytes(seg_num_tuples - 1);
    }
    tx_timestamp segment_last_timestamp() const noexcept { return timestamp_at(seg_num_tuples - 1); }
    // The picker's output columns of the current row.
    void read_tuple(const column_picker& picker, tuple_view& row) const {
        const std::size_t n = picker.num_output_columns();
        row.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            row[i] = output_readers[i]->value(seg_tuple);
        }
    }

private:
    struct pending_load {
        segment_iterator seg;                     // the segment being loaded
        std::future<column_reader_pack> pack;     // its readers, or the load's failure
    };

    tx_timestamp timestamp_at(uint32_t row) const noexcept {
        tx_timestamp ts;
        std::memcpy(&ts, ts_data + std::size_t{row} * sizeof(tx_timestamp), sizeof(ts));
        return ts;
    }
    // Submits the load of the next non-empty segment, or stops the queue at the level's end.
    void schedule_load();
    // Stops the queue and waits for every load in it, discarding the results.
    void drain() noexcept;

    merge_tree_iterator& parent;
    segment_iterator seg;            // the current segment
    segment_iterator seg_to_load;    // the next segment to schedule
    segment_iterator end_segment;    // the level's end
    uint32_t seg_tuple = 0;          // current row of the current segment
    uint32_t seg_num_tuples = 0;     // its row count; 0 once the level is exhausted
    velmora::utils::mt_queue<pending_load> load_queue;  // loads in flight, in segment order
    column_reader_pack pack;         // TX_TS, keys and requested columns of the current segment
    const std::byte* ts_data = nullptr;             // TX_TS values of the current segment
    const column_reader* tombstones = nullptr;      // its tombstone reader, if any
    std::vector<const column_reader*> output_readers;  // its readers in the picker's request order
};

inline tx_timestamp merge_tree_iterator::get_timestamp(std::size_t source) const {
    return is_memtable_level(source) ? get_memtable_state(source).timestamp() : get_level_state(source).timestamp();
}

inline bytes_view merge_tree_iterator::get_key_column(std::size_t source, column_t key) const {
    return is_memtable_level(source) ? get_memtable_state(source).key_column(material_schema, key)
                                     : get_level_state(source).key_column(key);
}

}  // namespace velmora::merge_tree
