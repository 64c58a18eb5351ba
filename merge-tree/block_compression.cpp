#include "merge-tree/block_compression.h"

#include <climits>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <lz4.h>

#include "assertions/assertion_logger.h"
#include "common/config.h"
#include "merge-tree/oroch_block.h"
#include "oroch/integer_codec.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree {

namespace {

// The LZ4 functions take int lengths, so 64-bit sizes are compared with this limit before they are
// cast.
constexpr uint64_t LZ4_MAX_INT = INT_MAX;

// The fallback when no codec yields a result. Both sizes are set to the input length, because
// do_decompress() refuses a stored block whose sizes differ.
compressed_buffer make_uncompressed_buffer(corvane::bytes_view data) {
    compressed_buffer buffer;
    buffer.data = std::make_unique_for_overwrite<std::byte[]>(data.size());
    // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
    if (!data.empty()) {
        std::memcpy(buffer.data.get(), data.data(), data.size());
    }
    buffer.size = data.size();
    buffer.compressed_size = data.size();
    buffer.compression_method = BLOCK_METHOD_STORED;
    return buffer;
}

// The codecs read whole values; a caller's bytes need not be aligned for T.
template <typename T>
const T* aligned_values(corvane::bytes_view data, std::vector<T>& copy) {
    // The result points either into the caller's bytes or into `copy`, so both must outlive its
    // use.
    if (reinterpret_cast<uintptr_t>(data.data()) % alignof(T) == 0) {
        return reinterpret_cast<const T*>(data.data());
    }
    copy.resize(data.size() / sizeof(T));
    std::memcpy(copy.data(), data.data(), copy.size() * sizeof(T));
    return copy.data();
}

template <typename T>
std::optional<compressed_buffer> compress_oroch_typed(corvane::bytes_view data) {
    if (data.size() % sizeof(T) != 0) {
        return std::nullopt;
    }
    std::vector<T> copy;
    const T* begin = aligned_values<T>(data, copy);
    const T* end = begin + data.size() / sizeof(T);

    oroch::encoding_metadata<T> meta;
    oroch::integer_codec<T>::select(meta, begin, end);
    const uint64_t bytes = oroch_block::block_size(meta);
    if (bytes >= data.size()) {
        return std::nullopt;
    }

    compressed_buffer buffer;
    buffer.data = std::make_unique_for_overwrite<std::byte[]>(bytes);
    const std::byte* written = oroch_block::encode(buffer.data.get(), begin, end, meta);
    VELMORA_DEV_ASSERT(written == buffer.data.get() + bytes, "oroch block of " << bytes << " bytes");
    buffer.size = data.size();
    buffer.compressed_size = bytes;
    buffer.compression_method = BLOCK_METHOD_OROCH;
    return buffer;
}

std::optional<compressed_buffer> compress_oroch(corvane::bytes_view data, corvane::corvane_type type) {
    switch (type) {
        case corvane::corvane_type::INT8:
            return compress_oroch_typed<int8_t>(data);
        case corvane::corvane_type::INT16:
            return compress_oroch_typed<int16_t>(data);
        case corvane::corvane_type::INT32:
            return compress_oroch_typed<int32_t>(data);
        case corvane::corvane_type::INT64:
            return compress_oroch_typed<int64_t>(data);
        default:
            return std::nullopt;
    }
}

// Runs every enabled codec that accepts the data and keeps the smaller result, at the cost of
// compressing twice. On a tie LZ4 is kept.
compressed_buffer compress_dynamic(corvane::bytes_view data, corvane::corvane_type type) {
    const auto& cfg = config::get_config();
    std::optional<compressed_buffer> lz4;
    if (cfg.is_lz4_enabled() && data.size() <= LZ4_MAX_BLOCK_SIZE) {
        lz4 = compress_lz4(data);
    }
    std::optional<compressed_buffer> oroch;
    if (cfg.is_oroch_enabled()) {
        oroch = compress_oroch(data, type);
    }
    if (lz4 && oroch) {
        return oroch->compressed_size < lz4->compressed_size ? std::move(*oroch) : std::move(*lz4);
    }
    if (lz4) {
        return std::move(*lz4);
    }
    if (oroch) {
        return std::move(*oroch);
    }
    return make_uncompressed_buffer(data);
}

template <typename T>
void decompress_oroch_typed(std::byte* destination, const std::byte* source, uint64_t compressed_size,
                            uint64_t original_size) {
    T* dst = reinterpret_cast<T*>(destination);
    oroch_block::decode(dst, dst + original_size / sizeof(T), source, compressed_size);
}

void decompress_oroch(std::byte* destination, const std::byte* source, uint64_t compressed_size,
                      uint64_t original_size, corvane::corvane_type type) {
    const size_t width = oroch_value_width(type);
    if (width == 0) {
        throw errors::error("Unsupported data type for integer compression");
    }
    // The value count is a rounded-down division: 10 bytes of INT32 would decode two values and
    // leave the last 2 bytes unwritten.
    if (original_size % width != 0) {
        throw errors::error("Oroch block size is not a multiple of the value width");
    }
    switch (width) {
        case 1:
            return decompress_oroch_typed<int8_t>(destination, source, compressed_size, original_size);
        case 2:
            return decompress_oroch_typed<int16_t>(destination, source, compressed_size, original_size);
        case 4:
            return decompress_oroch_typed<int32_t>(destination, source, compressed_size, original_size);
        // Width 8 is the only one left, as 0 was refused above.
        default:
            return decompress_oroch_typed<int64_t>(destination, source, compressed_size, original_size);
    }
}

void do_decompress(std::byte* destination, const std::byte* source, corvane::corvane_type type,
                   uint64_t original_size, uint64_t compressed_size, uint64_t method) {
    switch (method) {
        case BLOCK_METHOD_STORED:
        case BLOCK_METHOD_BITMAP:
            // The copy below runs for compressed_size bytes into room meant for original_size, so
            // the two must be equal.
            if (compressed_size != original_size) {
                throw errors::error("Stored block size mismatch");
            }
            if (compressed_size != 0) {
                std::memcpy(destination, source, compressed_size);
            }
            return;
        case BLOCK_METHOD_LZ4: {
            // Both sizes are cut to int in the call below, so they are bounded first.
            if (compressed_size > LZ4_MAX_INT || original_size > LZ4_MAX_BLOCK_SIZE) {
                throw errors::error("Failed to uncompress LZ4 compressed data");
            }
            const int result = LZ4_decompress_safe(reinterpret_cast<const char*>(source),
                                                   reinterpret_cast<char*>(destination),
                                                   static_cast<int>(compressed_size), static_cast<int>(original_size));
            // A negative result means malformed input or output that does not fit. Valid input may
            // still decode to fewer bytes than expected, which the next check catches.
            if (result < 0) {
                throw errors::error("Failed to uncompress LZ4 compressed data");
            }
            if (static_cast<uint64_t>(result) != original_size) {
                throw errors::error("Error while uncompressing LZ4 compressed data - uncompressed size mismatch");
            }
            return;
        }
        case BLOCK_METHOD_OROCH:
            return decompress_oroch(destination, source, compressed_size, original_size, type);
        default:
            throw errors::error("Unsupported compression method");
    }
}

}  // namespace

// Returns 0 for types the integer codec does not handle. Keep it in step with the switch in
// compress_oroch(): a type added only there would be written but refused on reading.
size_t oroch_value_width(corvane::corvane_type type) {
    switch (type) {
        case corvane::corvane_type::INT8:
            return 1;
        case corvane::corvane_type::INT16:
            return 2;
        case corvane::corvane_type::INT32:
            return 4;
        case corvane::corvane_type::INT64:
            return 8;
        default:
            return 0;
    }
}

std::optional<compressed_buffer> compress_lz4(corvane::bytes_view data) {
    if (data.size() > LZ4_MAX_BLOCK_SIZE) {
        return std::nullopt;
    }
    const int length = static_cast<int>(data.size());
    auto output = std::make_unique_for_overwrite<std::byte[]>(data.size());
    // The output capacity equals the input length, and LZ4 returns 0 when the result does not fit.
    // Data that would grow, say from 100 bytes to 104, therefore ends as nullopt.
    const int result = LZ4_compress_default(reinterpret_cast<const char*>(data.data()),
                                            reinterpret_cast<char*>(output.get()), length, length);
    if (result <= 0) {
        return std::nullopt;
    }
    compressed_buffer buffer;
    buffer.data = std::move(output);
    buffer.size = data.size();
    // The allocation keeps the full input length; only the first `result` bytes hold data.
    buffer.compressed_size = static_cast<uint64_t>(result);
    buffer.compression_method = BLOCK_METHOD_LZ4;
    return buffer;
}

// The buffer's compression_method, not the setting, tells how the bytes were written, since lz4,
// oroch and dynamic can all end in a stored copy. The enabled switches in the configuration matter
// only for dynamic; an explicit lz4 or oroch does not consult them.
compressed_buffer compress_data(corvane::bytes_view data, corvane::corvane_type type,
                                velmora::compression_method setting) {
    switch (setting) {
        case velmora::compression_method::none:
            return make_uncompressed_buffer(data);
        case velmora::compression_method::dynamic:
            return compress_dynamic(data, type);
        case velmora::compression_method::lz4: {
            auto lz4 = compress_lz4(data);
            return lz4 ? std::move(*lz4) : make_uncompressed_buffer(data);
        }
        case velmora::compression_method::oroch: {
            auto oroch = compress_oroch(data, type);
            return oroch ? std::move(*oroch) : make_uncompressed_buffer(data);
        }
    }
    // Reached only when the setting holds a number outside the cases above.
    throw errors::error(fmt::format("Unsupported compression method {}", static_cast<uint32_t>(setting)));
}

storage_block compress(corvane::bytes_view data, corvane::corvane_type type, storage_block_meta meta,
                       velmora::compression_method setting) {
    storage_block block;
    // An empty block has no data and gets just the fixed empty hash; it returns before `meta` is
    // stored.
    if (data.empty()) {
        block.header.hash = velmora::utils::empty_hash;
        return block;
    }
    compressed_buffer buffer = compress_data(data, type, setting);
    block.header.original_size = data.size();
    block.header.compressed_size = buffer.compressed_size;
    block.header.compression_method = buffer.compression_method;
    block.header.meta = meta;
    // The hash covers the compressed bytes, so a reader can check it before decoding. It must be
    // taken before the move below, which gives the buffer away.
    block.header.hash = velmora::utils::calculate_hash(buffer.data.get(), buffer.compressed_size);
    block.data = std::move(buffer.data);
    return block;
}

// Reads header.compressed_size bytes, so `stored` must hold at least that many.
void check_block_hash(const std::byte* stored, const storage_block_header& header) {
    if (velmora::utils::calculate_hash(stored, header.compressed_size) != header.hash) {
        throw errors::error("Block hash mismatch!");
    }
}

void decompress(std::byte* destination, const std::byte* source, corvane::corvane_type type,
                const storage_block_header& header) {
    // Checked first so that damaged bytes are reported as a hash mismatch and never reach a codec.
    check_block_hash(source, header);
    do_decompress(destination, source, type, header.original_size, header.compressed_size,
                  header.compression_method);
}

// For a buffer that has no block header yet: no hash is compared, and only the size and format
// checks of do_decompress() apply.
void decompress(std::byte* destination, const compressed_buffer& buffer, corvane::corvane_type type) {
    do_decompress(destination, buffer.data.get(), type, buffer.size, buffer.compressed_size,
                  buffer.compression_method);
}

// Builds just the header; the bitmap bytes stay with the caller. The sizes are equal because a
// bitmap is stored as it is, and do_decompress() insists on that for this method.
storage_block_header make_bitset_header(const std::byte* data, uint64_t nbytes) {
    storage_block_header header;
    header.original_size = nbytes;
    header.compressed_size = nbytes;
    header.compression_method = BLOCK_METHOD_BITMAP;
    header.hash = velmora::utils::calculate_hash(data, nbytes);
    return header;
}

}  // namespace velmora::merge_tree
