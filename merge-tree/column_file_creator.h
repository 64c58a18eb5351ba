// Writes one column file value by value: values gather in a block buffer that
// is compressed and written whenever it reaches the block size hint; close()
// appends the null bitmap, the header table and the footer and syncs the file.
// Invariant: every recorded header describes bytes already written, so after
// a failed write nothing more is written. One thread at a time; movable only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/types.h"
#include "merge-tree/block_compression.h"
#include "merge-tree/column_file_format.h"
#include "schema/column_descriptor.h"
#include "utils/bitset.h"
#include "utils/file.h"

namespace velmora::merge_tree {

class column_creator {
public:
    column_creator(const std::filesystem::path& directory, const velmora::schema::column_descriptor& descriptor);
    column_creator(column_creator&& other) noexcept;
    column_creator(const column_creator&) = delete;
    column_creator& operator=(const column_creator&) = delete;
    column_creator& operator=(column_creator&&) = delete;
    ~column_creator();

    // Capacity hint before a run of add_value calls; never more than one block.
    // The buffers come from a process-wide stock and go back to it when the
    // creator goes (spare_buffers.h).
    void reserve_buffers(uint32_t values, uint64_t varlen_column_size);

    // Appends one value (empty for null); cuts a block when the hint is reached.
    // Throws errors::error and stores nothing for a value past 2^32 - 1 values
    // or a present fixed-size value whose length is not the column's size. A
    // value that the min/max comparison refuses is stored, and its block is
    // written without min/max positions.
    void add_value(const velmora::value_view& value);

    // Cuts the block being filled, even an empty one.
    void flush();

    // Writes the rest of the file and syncs it; a second call does nothing.
    void close();

private:
    enum class state { open, failed, closed };

    bool is_fixed_size() const { return info.size != 0; }
    // Writes the stored bytes, then records the header; refuses a header count past 32 bits.
    void write_block(const storage_block_header& header, const std::byte* stored);
    void write_block(const storage_block& block);
    void update_meta(const velmora::value_view& value);
    void append_value(const velmora::value_view& value);

    velmora::utils::file column_file;            // the file being written
    velmora::schema::column_info info;           // the column's attributes
    std::vector<std::byte> buffer;               // data of the block being filled
    velmora::utils::bitset nullmarks;            // one bit per value of the column, 1 = null
    std::vector<uint64_t> boundaries;            // end offsets of the block being filled
    uint64_t last_boundary = 0;                  // running end offset over the column
    uint32_t num_flushed_values = 0;             // values of the blocks already cut
    uint64_t pending_values = 0;                 // values of the block being filled
    std::vector<storage_block_header> headers;   // headers of the blocks already written
    storage_block_meta meta;                     // min/max positions in the block being filled
    std::vector<std::byte> min_cached;           // bytes of the block's current minimum
    std::vector<std::byte> max_cached;           // bytes of the block's current maximum
    bool meta_refused = false;                   // the comparison refused a value of this block
    bool reserved = false;                       // the buffers came from the stock
    std::filesystem::path path;                  // for messages
    state current = state::open;                 // closed also for a moved-from creator
};

}  // namespace velmora::merge_tree
