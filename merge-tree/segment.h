// An immutable, sorted run of row versions on disk (key ascending, timestamp
// descending within a key): a directory with "_schema", one column file per
// column, "_tx_ts", "_tombstone" when a row is a removal, and "_index".
// Opening checks that every column file holds the segment's row count. Any
// number of threads may read a segment; reading state lives in the callers'
// reader packs. The directory goes with the last holder when it was marked.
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
#include "merge-tree/column_file.h"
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
    // Removes the directory when marked; a failure is logged and swallowed.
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
    // Compares the key with row `row` of key readers starting at slot `first_slot`.
    int compare_row(const material_tuple& key, const column_reader_pack& pack, uint32_t first_slot,
                    uint32_t row) const;
    // Checks that the entries bounding the granules hold the keys of their rows,
    // so that a damaged index gives an error instead of a wrong range.
    void check_granule_bounds(const primary_index::granules& g, const column_reader_pack& pack,
                              uint32_t first_slot) const;
    uint32_t bound(const material_tuple& key, bool upper) const;

    velmora::schema::descriptor schema;      // the table schema of the segment
    material_tuple_schema material_schema;   // its material schema; num_fast is the key count
    std::filesystem::path directory;         // the segment directory
    std::vector<column_file> columns;        // schema columns, then TX_TS
    std::optional<column_file> tombstones;   // engaged when "_tombstone" exists
    primary_index index;                     // the loaded "_index"
    uint32_t num_tuples;                     // rows in every column file
    std::atomic<bool> remove_on_dispose{false};  // delete the directory with the last holder
};

}  // namespace velmora::merge_tree
