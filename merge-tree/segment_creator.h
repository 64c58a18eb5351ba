// Writes one segment directory row by row, in key order: rows from a
// mem-table or copied from a reader pack of another segment. The tombstone
// column starts at the first removal, back-filled with live marks. close()
// finishes and syncs every file, then syncs the segment directory and the tree
// directory holding it, so a segment that close() returned for is on disk
// whole. After a failed call the writer only refuses. One thread per writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/column_file_creator.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/primary_index.h"
#include "schema/descriptor.h"

namespace velmora::merge_tree {

namespace mem_table {
class mem_table;
struct entry;
}  // namespace mem_table

class segment_creator {
public:
    // Rows a segment can hold: every column file counts its values in 32 bits.
    static constexpr uint64_t MAX_ROWS = 0xFFFFFFFF;
    // The one byte per row of "_tombstone".
    static constexpr std::byte LIVE_MARK{0};
    static constexpr std::byte DEAD_MARK{1};

    // Creates the directory (its parent must exist; an existing directory is
    // "segment directory already exists: <path>"), the column files and
    // "_schema". Column names unfit for files are refused before anything is
    // made (schema/column_names.h). Both schemas must outlive the writer.
    segment_creator(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                    const material_tuple_schema& material_schema);
    segment_creator(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                    const material_tuple_schema& material_schema, size_t granularity);
    segment_creator(const segment_creator&) = delete;
    segment_creator& operator=(const segment_creator&) = delete;
    // Closes a writer that was not closed; a failure is logged and swallowed.
    ~segment_creator();

    // Reserves the column buffers for `rows` rows and per column the bytes of
    // its variable-length values.
    void reserve(uint64_t rows, const std::vector<uint64_t>& per_column_size);

    // Appends one mem-table row; a removal keeps only its key.
    void add_entry(const mem_table::entry& e);
    // The same for a row version given as a material tuple.
    void add_row(tx_timestamp ts, const material_tuple& tuple, bool removal);
    // Appends row `row` of a pack holding the source segment's columns in
    // schema order, then TX_TS, and its tombstone reader when it has one; a
    // removal's non-key columns are written null, as from a mem-table.
    void add_tuple(const column_reader_pack& pack, uint32_t row);
    // Writes every row of the mem-table, in order, as the segment `directory`.
    // A mem-table without rows is refused before the directory is made, since
    // such a segment could never be opened; so is one of more than MAX_ROWS rows.
    static void create_from_memtable(const std::filesystem::path& directory,
                                     const velmora::schema::descriptor& schema,
                                     const material_tuple_schema& material_schema, const mem_table::mem_table& table,
                                     size_t granularity);

    // Starts the tombstone column, a live mark for every row so far.
    void make_tombstones_creator();

    // Finishes every file and makes the segment durable; "Double close" the
    // second time. A writer without rows, or with a row that failed half-way,
    // is refused, as no reader could open what it would leave.
    void close();

    const std::filesystem::path& get_directory() const { return directory; }
    size_t num_tuples() const { return tuple_counter; }

private:
    // Refuses a row on a closed or failed writer and past MAX_ROWS.
    void check_open() const;
    void add_tx_ts(tx_timestamp ts);
    void add_tombstone_mark(bool removal);

    const velmora::schema::descriptor& schema;          // the table schema
    const material_tuple_schema& material_schema;       // its material schema
    size_t tuple_counter = 0;                           // rows added so far
    std::vector<column_creator> column_creators;        // schema columns, then TX_TS
    std::optional<column_creator> tombstones_creator;   // from the first removal on
    primary_index_creator index_creator;                // every G-th key, the last at close
    std::filesystem::path directory;                    // the segment directory
    size_t granularity;                                 // G
    bool closed = false;                                // close() was called
    bool failed = false;                                // a row was added only in part
};

}  // namespace velmora::merge_tree
