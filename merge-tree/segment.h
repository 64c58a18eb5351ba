// An immutable, sorted run of row versions on disk (key ascending, timestamp
// descending within a key): a directory with "_schema", one column file per
// column, "_tx_ts", "_tombstone" when a row is a removal, and "_index".
// Opening checks that every column file holds the segment's row count and
// keeps their header tables. Any number of threads may read a segment: scans
// and merges load whole columns into their own reader packs, point searches
// read single blocks through the process's block cache under the segment's
// identity. Its blocks leave the cache, and the directory when it was marked,
// with the last holder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/flat_tuple.h"
#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/block_cache.h"
#include "merge-tree/column_file.h"
#include "merge-tree/column_file_reader.h"
#include "merge-tree/column_picker.h"
#include "merge-tree/primary_index.h"
#include "merge-tree/search_result.h"
#include "merge-tree/seqno.h"
#include "schema/descriptor.h"

namespace velmora::merge_tree {

class column_reader_pack;

namespace mem_table {
class mem_table;
}  // namespace mem_table

class segment {
public:
    static inline const std::string SCHEMA_FILENAME = "_schema";

    // Opens an existing segment directory, its index read with the process's
    // key index granularity, or with `granularity`.
    explicit segment(const std::filesystem::path& directory);
    segment(const std::filesystem::path& directory, size_t granularity);
    // Writes the mem-table as the new segment directory (see
    // segment_creator::create_from_memtable), then opens it.
    segment(const std::filesystem::path& directory, velmora::schema::descriptor schema,
            const mem_table::mem_table& table);
    segment(const std::filesystem::path& directory, velmora::schema::descriptor schema,
            const mem_table::mem_table& table, size_t granularity);
    segment(const segment&) = delete;
    segment& operator=(const segment&) = delete;
    // Drops the segment's blocks from the block cache; removes the directory
    // when marked, a failure logged and swallowed.
    ~segment();

    void set_remove_when_disposed() { remove_on_dispose.store(true); }

    // Copies the directory's files to `target` (the standard copy, default options).
    void save_to_directory(const std::filesystem::path& target) const;

    // One column file per schema column in schema order, then TX_TS.
    static std::vector<column_file> make_columns(const std::filesystem::path& directory,
                                                 const velmora::schema::descriptor& schema);
    // The same after writing the mem-table into the directory.
    static std::vector<column_file> make_columns(const std::filesystem::path& directory,
                                                 const velmora::schema::descriptor& schema,
                                                 const material_tuple_schema& material_schema,
                                                 const mem_table::mem_table& table, size_t granularity);

    const std::filesystem::path& get_segment_directory() const { return directory; }
    uint32_t get_num_tuples() const { return num_tuples; }
    const velmora::schema::descriptor& get_schema() const { return schema; }
    const material_tuple_schema& get_material_schema() const { return material_schema; }
    // Column `i` of the schema; tx_ts_column_id() is the TX_TS column.
    const column_file& get_column(uint32_t i) const { return columns.at(i); }
    uint32_t tx_ts_column_id() const { return schema.num_columns(); }
    const column_file& get_tx_ts_column() const { return columns.back(); }
    const std::optional<column_file>& get_tombstone_column() const { return tombstones; }
    // The number under which block reads name the tombstone column.
    uint32_t tombstone_column_id() const { return schema.num_columns() + 1; }
    // The header table of a column (a schema column, TX_TS or the tombstone
    // column, by the numbers above), read when the segment was opened.
    const column_reader& get_column_reader(uint32_t column) const { return readers.at(column); }
    // A block of a column, from the block cache or read and decoded into it.
    block_cache::block_ptr read_block(uint32_t column, uint32_t block) const;
    // The segment's identity in the block cache.
    uint64_t get_cache_id() const { return cache_id; }
    const primary_index& get_index() const { return index; }
    seqno_t get_seqno() const { return seqno_helper::parse_path(directory); }

    // Key searches. The reader pack of position and search_position holds the
    // TX_TS reader in slot 0 and the key columns in key order in slots 1..k.

    // The first row of the key whose timestamp is not after `ts`.
    search_result<uint32_t> position(tx_timestamp ts, const material_tuple& key, column_reader_pack& pack) const;
    search_result<uint32_t> search_position(tx_timestamp ts, const material_tuple& key,
                                            const column_reader_pack& pack, const primary_index::granules& g) const;
    // The version of the key visible at `ts`, its picked columns copied out.
    search_result<flat_tuple> search(tx_timestamp ts, const material_tuple& key, const column_picker& picker) const;
    // The first row whose key is not less than (lower) or greater than (upper) the key.
    uint32_t lower_bound(const material_tuple& key) const;
    uint32_t upper_bound(const material_tuple& key) const;

private:
    // The searches below run over `Rows`: loaded readers (a column_reader_pack)
    // or blocks read on demand (a block_pack), both by picker slot.

    // Compares the key with row `row` of key columns starting at slot `first_slot`.
    template <typename Rows>
    int compare_row(const material_tuple& key, Rows& rows, uint32_t first_slot, uint32_t row) const;
    // Checks that the entries bounding the granules hold the keys of their rows,
    // so that a damaged index gives an error instead of a wrong range.
    template <typename Rows>
    void check_granule_bounds(const primary_index::granules& g, Rows& rows, uint32_t first_slot) const;
    template <typename Rows>
    search_result<uint32_t> find_version(tx_timestamp ts, const material_tuple& key, Rows& rows,
                                         const primary_index::granules& g) const;
    uint32_t bound(const material_tuple& key, bool upper) const;

    velmora::schema::descriptor schema;      // the table schema of the segment
    material_tuple_schema material_schema;   // its material schema; num_fast is the key count
    std::filesystem::path directory;         // the segment directory
    std::vector<column_file> columns;        // schema columns, then TX_TS
    std::optional<column_file> tombstones;   // engaged when "_tombstone" exists
    std::vector<column_reader> readers;      // header tables of `columns`, then of `tombstones`
    primary_index index;                     // the loaded "_index"
    uint32_t num_tuples;                     // rows in every column file
    std::atomic<bool> remove_on_dispose{false};  // delete the directory with the last holder
    const uint64_t cache_id = block_cache::new_segment_id();  // names its blocks in the block cache
};

}  // namespace velmora::merge_tree
