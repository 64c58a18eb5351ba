// The sparse primary index of a segment, the file "_index": the key of every
// G-th row (G the key index granularity) and then the key of the last row, each
// key laid out as the key elements of a material tuple, aligned from the start
// of the file. The file has no header, count or checksum, so the loader checks
// every length against the bytes there, the entry count against the row count
// and G, and the order of the keys. Immutable once built; any thread may search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/column_file.h"
#include "merge-tree/column_file_reader.h"
#include "schema/descriptor.h"

namespace velmora::merge_tree {

// MERGE_TREE_SEGMENT_KEY_INDEX_GRANULARITY, taken from the configuration at the
// first call and fixed for the life of the process.
size_t get_segment_key_index_granularity();

// Collects the bytes of "_index" while a segment is written.
class primary_index_creator {
public:
    primary_index_creator() = default;
    primary_index_creator(const primary_index_creator&) = delete;
    primary_index_creator& operator=(const primary_index_creator&) = delete;
    // Logs "Last key not dumped" when bytes were never written out.
    ~primary_index_creator();

    // Pads to the element's alignment (mask plus one) from the start of the
    // file, then appends a 32-bit length for a variable-length element, then the bytes.
    void add_value(bool variable_length, tuple_size_t mask, bytes_view value);
    // The key elements of a material tuple of `schema`.
    void add_key(const material_tuple_schema& schema, const material_tuple& tuple);
    // The key of row `row` of loaded key column readers, given in key order.
    void add_key(const material_tuple_schema& schema, const std::vector<const column_reader*>& key_readers,
                 uint32_t row);

    // Writes the bytes as directory/"_index", a new file, and syncs it; the
    // directory must exist and its entry is the caller's to sync.
    void finalize(const std::filesystem::path& directory);
    // Replaces directory/"_index" through a synced temporary file and syncs the directory.
    void replace(const std::filesystem::path& directory);

private:
    std::vector<std::byte> buffer;  // the entries so far
};

class primary_index {
public:
    static inline const std::string FILENAME = "_index";

    // A pair of granule numbers: the rows lower * G up to upper * G (the row
    // count when upper is the last entry) can hold a key; lower == upper: none.
    using granules = std::pair<uint32_t, uint32_t>;

    // Loads directory/"_index" of a segment of `num_rows` rows, first rebuilding
    // it from the key columns when the file is missing. `columns` are the
    // segment's column files in schema order; both schemas must outlive the index.
    // Throws errors::error "Index is empty: <path>" or "Index is corrupted: <path>...".
    primary_index(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                  const material_tuple_schema& material_schema, const std::vector<column_file>& columns,
                  uint32_t num_rows, size_t granularity);
    primary_index(const primary_index&) = delete;
    primary_index& operator=(const primary_index&) = delete;

    granules find_granules(const material_tuple& key) const;
    // The rows [first, last) of granules, never past the row count.
    std::pair<uint32_t, uint32_t> granule_rows(const granules& g) const;
    // The row whose key entry j holds.
    uint32_t entry_row(uint32_t j) const;

    const material_tuple& get_min_key() const { return index.front(); }
    const material_tuple& get_max_key() const { return index.back(); }
    const material_tuple& get_entry(uint32_t j) const { return index[j]; }
    uint32_t num_entries() const { return static_cast<uint32_t>(index.size()); }
    uint32_t num_granules() const { return index.empty() ? 0 : num_entries() - 1; }
    uint32_t get_num_rows() const { return num_rows; }
    size_t get_granularity() const { return granularity; }
    const std::filesystem::path& get_path() const { return path; }

    // Makes target/"_index" a hard link of source/"_index".
    static void duplicate(const std::filesystem::path& source, const std::filesystem::path& target);

private:
    [[noreturn]] void corrupted(const std::string& what) const;
    void rebuild(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                 const std::vector<column_file>& columns) const;
    void parse();
    void check_entries() const;

    const material_tuple_schema& material_schema;  // of the segment; num_fast is the key count
    std::vector<material_tuple> index;             // one per entry, key slots into index_bytes
    std::vector<std::byte> index_bytes;            // the whole file
    std::filesystem::path path;                    // the "_index" file
    uint32_t num_rows;                             // rows of the segment
    size_t granularity;                            // G the entries were checked against
};

}  // namespace velmora::merge_tree
