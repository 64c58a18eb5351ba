// Loads a whole column file into memory and hands out its values by position.
// The footer and header table are read and checked for consistency when the
// reader is made; load_data() checks every block's hash and decodes it into
// one data array, one offsets array and the null map. Damaged content is
// errors::error "Bad column file data: <path>: <what>" ("Invalid column file
// content: <path>" below 8 bytes); a failed load leaves the reader unloaded.
// One thread loads; a loaded reader may be read from many.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/types.h"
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

private:
    [[noreturn]] void bad_data(std::string_view what) const;
    // Checks the header table against the footer and the column's kind;
    // returns the decoded length of the data blocks.
    uint64_t check_layout() const;
    void decode_blocks(const velmora::utils::file& file);

    velmora::schema::column_info info;                // the column's attributes
    uint32_t num_values = 0;                          // from the footer
    std::unique_ptr<std::byte[]> cached_data;         // all data blocks, decoded; null when unloaded
    std::unique_ptr<uint64_t[]> cached_boundaries;    // all offsets blocks, decoded (variable length)
    velmora::utils::bitset nullmarks;                 // num_values bits when loaded (nullable)
    std::vector<storage_block_header> headers;        // the header table
    std::filesystem::path file_name;                  // the column file
    uint64_t total_block_size = 0;                    // length of the block area
    uint64_t total_data_size = 0;                     // decoded length of the data blocks
};

}  // namespace velmora::merge_tree
