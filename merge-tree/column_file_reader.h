// Reads a column file: whole, into memory, handing out its values by position,
// or one block at a time. The footer and header table are read and checked for
// consistency when the reader is made; load_data() checks every block's hash
// and decodes it into one data array, one offsets array and the null map, and
// read_block() does the same for one block into a block of its own. Damaged
// content is errors::error "Bad column file data: <path>: <what>" ("Invalid
// column file content: <path>" below 8 bytes); a failed load leaves the reader
// unloaded. One thread loads; a loaded reader may be read from many, and
// read_block() may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "merge-tree/column_block.h"
#include "merge-tree/column_file.h"
#include "merge-tree/column_file_format.h"
#include "schema/column_info.h"
#include "utils/bitset.h"
#include "utils/file.h"

namespace velmora::merge_tree {

class column_reader {
public:
    explicit column_reader(const column_file& column);
    column_reader(column_reader&&) noexcept = default;
    column_reader& operator=(column_reader&&) noexcept = default;
    column_reader(const column_reader&) = delete;
    column_reader& operator=(const column_reader&) = delete;

    // Reads and decodes every block; on failure the reader stays unloaded.
    void read_file_and_decompress();
    // Reads the file unless it is loaded already.
    void load_data();
    // Frees the decoded data; the header table stays.
    void clear();

    const velmora::schema::column_info& get_column_info() const { return info; }
    uint32_t size() const { return num_values; }
    const std::byte* data() const { return cached_data.get(); }
    const uint64_t* boundaries() const { return cached_boundaries.get(); }
    const velmora::utils::bitset& nullmap() const { return nullmarks; }

    // The accessors need loaded data and i < size(); they check neither.
    corvane::bytes_view value_bytes(uint32_t i) const {
        if (info.size != 0) {
            return corvane::bytes_view(cached_data.get() + uint64_t{i} * info.size, info.size);
        }
        const uint64_t start = i == 0 ? 0 : cached_boundaries[i - 1];
        return corvane::bytes_view(cached_data.get() + start, cached_boundaries[i] - start);
    }
    velmora::value_view value(uint32_t i) const {
        if (i < nullmarks.size() && nullmarks[i]) {
            return std::nullopt;
        }
        return value_bytes(i);
    }

    // Block reads. A block is named by its place in the header table: a data
    // block, or the null bitmap. They need no loaded data.

    // The data block holding value i < size().
    uint32_t block_of(uint32_t i) const;
    // The null bitmap's block; the column must be nullable and hold values.
    uint32_t null_bitmap_block() const { return static_cast<uint32_t>(headers.size() - 1); }
    // Reads, checks and decodes one block: a data block with its values (and
    // their offsets block in a variable-length column), or the null bitmap.
    column_block read_block(uint32_t block) const;
    // The memory that read_block(block) takes, as column_block::memory_size counts it.
    size_t block_memory_size(uint32_t block) const;

private:
    [[noreturn]] void bad_data(std::string_view what) const;
    // Checks the header table against the footer and the column's kind, and
    // maps where each block lies and which values each data block holds.
    void map_blocks();
    velmora::utils::file open_unchanged() const;
    // Reads block k's stored bytes and decodes them into `destination`, through
    // `scratch` (the largest compressed size) unless they are stored as is.
    void decode_block(const velmora::utils::file& file, size_t k, std::byte* destination, std::byte* scratch) const;
    void decode_blocks(const velmora::utils::file& file);
    // The offsets of values [first, first + count) must rise from `start` to `end`.
    void check_offsets(const uint64_t* offsets, uint32_t first, uint32_t count, uint64_t start, uint64_t end) const;

    velmora::schema::column_info info;                // the column's attributes
    uint32_t num_values = 0;                          // from the footer
    std::unique_ptr<std::byte[]> cached_data;         // all data blocks, decoded; null when unloaded
    std::unique_ptr<uint64_t[]> cached_boundaries;    // all offsets blocks, decoded (variable length)
    velmora::utils::bitset nullmarks;                 // num_values bits when loaded (nullable)
    std::vector<storage_block_header> headers;        // the header table
    std::filesystem::path file_name;                  // the column file
    uint64_t total_block_size = 0;                    // length of the block area
    uint64_t total_data_size = 0;                     // decoded length of the data blocks
    std::vector<uint64_t> block_starts;               // where each block's stored bytes start in the file
    std::vector<uint32_t> first_values;               // per data block, its first value; then num_values
    std::vector<uint64_t> data_starts;                // per data block, where its data starts in the column's
};

}  // namespace velmora::merge_tree
