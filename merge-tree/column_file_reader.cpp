#include "merge-tree/column_file_reader.h"

#include <algorithm>
#include <new>

#include <fmt/format.h>
#include <lz4.h>

#include "merge-tree/block_compression.h"
#include "utils/exceptions.h"
#include "utils/file.h"

namespace velmora::merge_tree {

namespace {

// Adds b to a, or reports that the sum does not fit 64 bits.
bool checked_add(uint64_t& a, uint64_t b) { return !__builtin_add_overflow(a, b, &a); }

constexpr uint64_t SMALLEST_OROCH_BLOCK = 8;

// LZ4 cannot expand its input more than about 255 times: a long match or run
// of literals costs one length byte per 255 bytes it stands for. The slack
// covers the fixed bytes of the last sequences of a short block.
constexpr uint64_t LZ4_MAX_RATIO = 255;
constexpr uint64_t LZ4_RATIO_SLACK = 64;

}  // namespace

column_reader::column_reader(const column_file& column)
    : info(column.get_column_info()), file_name(column.file_name()) {
    velmora::utils::file file = velmora::utils::file::for_reading(file_name);
    const uint64_t file_size = file.size();
    if (file_size < FILE_FOOTER_SIZE) {
        throw errors::error(fmt::format("Invalid column file content: {}", file_name.string()));
    }
    storage_file_footer footer;
    file.read(file_size - FILE_FOOTER_SIZE, &footer, sizeof(footer));
    num_values = footer.num_values;
    const uint64_t meta_data_size = BLOCK_HEADER_SIZE * footer.num_headers + FILE_FOOTER_SIZE;
    if (file_size < meta_data_size) {
        bad_data("the header table does not fit the file");
    }
    total_block_size = file_size - meta_data_size;
    headers.resize(footer.num_headers);
    if (!headers.empty()) {
        file.read(total_block_size, headers.data(), headers.size() * sizeof(storage_block_header));
    }
    file.close();
    map_blocks();
}

void column_reader::bad_data(std::string_view what) const {
    throw errors::error(fmt::format("Bad column file data: {}: {}", file_name.string(), what));
}

void column_reader::map_blocks() {
    uint64_t area = 0;
    block_starts.reserve(headers.size());
    for (const storage_block_header& header : headers) {
        block_starts.push_back(area);
        if (!checked_add(area, header.compressed_size)) {
            bad_data("block sizes overflow");
        }
        if (header.compression_method > BLOCK_METHOD_BITMAP) {
            bad_data("Unsupported compression method");
        }
    }
    if (area != total_block_size) {
        bad_data(fmt::format("blocks take {} bytes of a block area of {}", area, total_block_size));
    }

    for (size_t k = 0; k + 1 < headers.size(); ++k) {
        if (is_bitset_header(headers[k])) {
            bad_data(fmt::format("null bitmap at block {} is not the last block", k));
        }
    }
    size_t num_data_headers = headers.size();
    if (!headers.empty() && is_bitset_header(headers.back())) {
        if (!info.nullable) {
            bad_data("null bitmap in a column that is not nullable");
        }
        const uint64_t expected = (uint64_t{num_values} + 63) / 64 * 8;
        if (headers.back().original_size != expected || headers.back().compressed_size != expected) {
            bad_data(fmt::format("null bitmap of {} bytes for {} values", headers.back().original_size, num_values));
        }
        --num_data_headers;
    } else if (info.nullable && num_values != 0) {
        bad_data("no null bitmap in a nullable column");
    }

    const bool variable_length = info.size == 0;
    if (variable_length && num_data_headers % 2 != 0) {
        bad_data("data and offsets blocks are not paired");
    }

    uint64_t data_size = 0;
    uint64_t offsets_size = 0;
    const size_t stride = variable_length ? 2 : 1;
    first_values.reserve(num_data_headers / stride + 1);
    data_starts.reserve(num_data_headers / stride);
    for (size_t k = 0; k < num_data_headers; ++k) {
        const storage_block_header& header = headers[k];
        const bool offsets = variable_length && k % 2 == 1;
        const uint64_t value_size = offsets ? sizeof(uint64_t) : info.size;
        if (!offsets) {
            // The value count of a block so far; checked against the footer below.
            first_values.push_back(
                static_cast<uint32_t>(variable_length ? offsets_size / sizeof(uint64_t) : data_size / info.size));
            data_starts.push_back(data_size);
        } else if (header.original_size == 0 && headers[k - 1].original_size != 0) {
            // Bytes that no value owns would shift the values of later blocks.
            bad_data(fmt::format("data block {} holds bytes but no values", k - 1));
        }
        if (header.compression_method == BLOCK_METHOD_STORED) {
            if (header.original_size != header.compressed_size) {
                bad_data(fmt::format("stored block {} changes size", k));
            }
        } else if (header.compression_method == BLOCK_METHOD_LZ4) {
            if (header.original_size == 0 || header.original_size > LZ4_MAX_BLOCK_SIZE ||
                header.compressed_size == 0 ||
                header.compressed_size > static_cast<uint64_t>(LZ4_COMPRESSBOUND(header.original_size))) {
                bad_data(fmt::format("LZ4 block {} has sizes outside LZ4's limits", k));
            }
            // Checked here, before any array is sized by the claim.
            if (header.original_size > header.compressed_size * LZ4_MAX_RATIO + LZ4_RATIO_SLACK) {
                bad_data(fmt::format("LZ4 block {} claims {} bytes from {} stored bytes, more than LZ4 can decode",
                                     k, header.original_size, header.compressed_size));
            }
        } else {
            const size_t width = oroch_value_width(offsets ? corvane::corvane_type::INT64 : info.type);
            if (width == 0) {
                bad_data("Unsupported data type for integer compression");
            }
            if (header.original_size % width != 0 || header.compressed_size < SMALLEST_OROCH_BLOCK) {
                bad_data(fmt::format("integer codec block {} has impossible sizes", k));
            }
        }
        if (value_size != 0 && header.original_size % value_size != 0) {
            bad_data(fmt::format("block {} does not hold whole values", k));
        }
        if (!checked_add(offsets ? offsets_size : data_size, header.original_size)) {
            bad_data("block sizes overflow");
        }
    }

    if (variable_length) {
        if (offsets_size != uint64_t{num_values} * sizeof(uint64_t)) {
            bad_data(fmt::format("offsets of {} bytes for {} values", offsets_size, num_values));
        }
        if (num_values == 0 && data_size != 0) {
            bad_data("data without values");
        }
    } else if (data_size != uint64_t{num_values} * info.size) {
        bad_data(fmt::format("data of {} bytes for {} values of {} bytes", data_size, num_values, info.size));
    }
    first_values.push_back(num_values);
    total_data_size = data_size;
}

uint32_t column_reader::block_of(uint32_t i) const {
    // The last data block starting at or before i; empty blocks before it start there too.
    const auto after = std::upper_bound(first_values.begin(), first_values.end() - 1, i);
    const auto data_block = static_cast<uint32_t>(after - first_values.begin() - 1);
    return info.size == 0 ? data_block * 2 : data_block;
}

size_t column_reader::block_memory_size(uint32_t block) const {
    const bool with_offsets = info.size == 0 && !is_bitset_header(headers.at(block));
    return sizeof(column_block) + headers[block].original_size + (with_offsets ? headers[block + 1].original_size : 0);
}

column_block column_reader::read_block(uint32_t block) const {
    column_block out;
    const storage_block_header& header = headers.at(block);
    const velmora::utils::file file = open_unchanged();
    if (is_bitset_header(header)) {
        out.data_size = header.original_size;
        out.data = std::make_unique_for_overwrite<std::byte[]>(out.data_size);
        decode_block(file, block, out.data.get(), nullptr);
        return out;
    }
    const bool variable_length = info.size == 0;
    const uint32_t data_block = variable_length ? block / 2 : block;
    if (variable_length && block % 2 != 0) {
        throw errors::fatal_error(fmt::format("Block {} of {} is an offsets block", block, file_name.string()));
    }
    out.first_value = first_values[data_block];
    out.num_values = first_values[data_block + 1] - out.first_value;
    out.value_size = info.size;
    out.data_start = data_starts[data_block];
    out.data_size = header.original_size;
    out.data = std::make_unique_for_overwrite<std::byte[]>(out.data_size);
    uint64_t scratch_size = header.compressed_size;
    if (variable_length) {
        scratch_size = std::max(scratch_size, headers[block + 1].compressed_size);
    }
    const auto scratch = std::make_unique_for_overwrite<std::byte[]>(scratch_size);
    decode_block(file, block, out.data.get(), scratch.get());
    if (variable_length) {
        out.offsets = std::make_unique_for_overwrite<uint64_t[]>(out.num_values);
        decode_block(file, block + 1, reinterpret_cast<std::byte*>(out.offsets.get()), scratch.get());
        check_offsets(out.offsets.get(), out.first_value, out.num_values, out.data_start,
                      out.data_start + out.data_size);
    }
    return out;
}

void column_reader::load_data() {
    // A non-null cached_data means loaded. That holds for an empty column too, since an array of
    // length zero still gets a non-null pointer.
    if (!cached_data) {
        read_file_and_decompress();
    }
}

void column_reader::clear() {
    cached_data.reset();
    cached_boundaries.reset();
    nullmarks.resize(0, false);
}

void column_reader::read_file_and_decompress() {
    clear();
    try {
        decode_blocks(open_unchanged());
    } catch (...) {
        clear();
        throw;
    }
}

velmora::utils::file column_reader::open_unchanged() const {
    velmora::utils::file file = velmora::utils::file::for_reading(file_name);
    if (file.size() != total_block_size + BLOCK_HEADER_SIZE * headers.size() + FILE_FOOTER_SIZE) {
        bad_data("the file changed size since its header table was read");
    }
    return file;
}

void column_reader::decode_block(const velmora::utils::file& file, size_t k, std::byte* destination,
                                 std::byte* scratch) const {
    const storage_block_header& header = headers[k];
    // Blocks stored as is are read straight into their place and checked there.
    const bool as_is = header.compression_method == BLOCK_METHOD_STORED || is_bitset_header(header);
    std::byte* source = as_is ? destination : scratch;
    if (header.compressed_size != 0) {
        file.read(block_starts[k], source, header.compressed_size);
    }
    const corvane::corvane_type type = info.size == 0 && k % 2 == 1 ? corvane::corvane_type::INT64 : info.type;
    try {
        if (as_is) {
            check_block_hash(source, header);
        } else {
            decompress(destination, source, type, header);
        }
    } catch (const std::bad_alloc&) {
        throw;  // out of memory says nothing about the file
    } catch (const std::exception& e) {
        bad_data(fmt::format("block {}: {}", k, e.what()));
    }
}

void column_reader::decode_blocks(const velmora::utils::file& file) {
    const bool variable_length = info.size == 0;
    cached_data = std::make_unique_for_overwrite<std::byte[]>(total_data_size);
    if (variable_length) {
        cached_boundaries = std::make_unique_for_overwrite<uint64_t[]>(num_values);
    }
    if (info.nullable) {
        nullmarks.resize(num_values, false);
    }
    // The blocks not stored as is pass through one scratch buffer for their stored bytes.
    uint64_t scratch_size = 0;
    for (const storage_block_header& header : headers) {
        if (header.compression_method != BLOCK_METHOD_STORED && !is_bitset_header(header)) {
            scratch_size = std::max(scratch_size, header.compressed_size);
        }
    }
    const auto scratch = std::make_unique_for_overwrite<std::byte[]>(scratch_size);

    std::byte* data_place = cached_data.get();
    auto* offsets_place = reinterpret_cast<std::byte*>(cached_boundaries.get());
    for (size_t k = 0; k < headers.size(); ++k) {
        const storage_block_header& header = headers[k];
        std::byte* destination;
        if (is_bitset_header(header)) {
            destination = reinterpret_cast<std::byte*>(nullmarks.data());
        } else if (variable_length && k % 2 == 1) {
            destination = offsets_place;
            offsets_place += header.original_size;
        } else {
            destination = data_place;
            data_place += header.original_size;
        }
        decode_block(file, k, destination, scratch.get());
    }
    if (info.nullable) {
        // The bitmap's bits past the value count come from disk as they are;
        // resizing to its own length clears them, as the bit set's words are
        // hashed and written as they are wherever the map goes next.
        nullmarks.resize(num_values, false);
    }
    if (variable_length) {
        check_offsets(cached_boundaries.get(), 0, num_values, 0, total_data_size);
    }
}

void column_reader::check_offsets(const uint64_t* offsets, uint32_t first, uint32_t count, uint64_t start,
                                  uint64_t end) const {
    uint64_t previous = start;
    for (uint32_t i = 0; i < count; ++i) {
        if (offsets[i] < previous) {
            bad_data(fmt::format("offset {} decreases", first + i));
        }
        previous = offsets[i];
    }
    if (previous != end) {
        bad_data(fmt::format("the last offset {} is not the data length {}", previous, end));
    }
}

}  // namespace velmora::merge_tree
