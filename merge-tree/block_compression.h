// Compression of one column block: the writer picks a form (as is, LZ4, or the
// oroch integer codecs, whichever is smaller) from the column's setting and
// the configuration switches; the reader checks a block's hash and decodes it
// into exactly its original size. Stateless; any thread may call at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/types.h"
#include "merge-tree/column_file_format.h"
#include "schema/column_info.h"

namespace velmora::merge_tree {

// The chosen form of a block's data; move-only.
struct compressed_buffer {
    std::unique_ptr<std::byte[]> data;
    uint64_t size = 0;             // length before compression
    uint64_t compressed_size = 0;  // length of data
    uint64_t compression_method = BLOCK_METHOD_STORED;
};

// One block as it goes to disk: its header and its stored bytes (none when empty).
struct storage_block {
    storage_block_header header;
    std::unique_ptr<std::byte[]> data;
};

// LZ4 refuses inputs above this length.
inline constexpr uint64_t LZ4_MAX_BLOCK_SIZE = 0x7E000000;

// The header and stored bytes of one block. An empty block is {0, 0, method 0,
// meta none, hash of zero bytes} with no stored bytes; any other block takes
// compress_data's form, the given meta and the hash of its stored bytes.
storage_block compress(corvane::bytes_view data, corvane::corvane_type type, storage_block_meta meta,
                       velmora::compression_method setting);

// The form that the setting allows: none stores as is; lz4 and oroch try their
// method whatever the switches say, else store as is; dynamic tries what the
// switches enable and keeps the smaller form, LZ4 on a tie. Throws errors::error
// "Unsupported compression method {}" for a setting outside 0 to 3.
compressed_buffer compress_data(corvane::bytes_view data, corvane::corvane_type type,
                                velmora::compression_method setting);

// None when the data is longer than LZ4_MAX_BLOCK_SIZE or LZ4 cannot fit it
// into its own length.
std::optional<compressed_buffer> compress_lz4(corvane::bytes_view data);

// Throws "Block hash mismatch!" unless the header's compressed_size bytes at
// stored hash to the header's hash.
void check_block_hash(const std::byte* stored, const storage_block_header& header);

// Checks the hash of the header's compressed_size bytes at source, then decodes
// them into the header's original_size bytes at destination, which integer
// codec blocks need aligned for their value type. Every failure, a block that
// does not decode to exactly original_size bytes included, is errors::error;
// the decoders stay within the stored bytes and the original size.
void decompress(std::byte* destination, const std::byte* source, corvane::corvane_type type,
                const storage_block_header& header);

// Decodes a buffer made by compress_data; no hash to check.
void decompress(std::byte* destination, const compressed_buffer& buffer, corvane::corvane_type type);

storage_block_header make_bitset_header(const std::byte* data, uint64_t nbytes);

inline bool is_bitset_header(const storage_block_header& header) {
    return header.compression_method == BLOCK_METHOD_BITMAP;
}

// Value width of an integer type that the oroch codecs handle, 0 for any other type.
size_t oroch_value_width(corvane::corvane_type type);

}  // namespace velmora::merge_tree
