#include "merge-tree/column_file_creator.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "common/compare.h"
#include "common/config.h"
#include "merge-tree/block_compression.h"
#include "merge-tree/column_file.h"
#include "merge-tree/spare_buffers.h"
#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

// The footer keeps the value count and the block count in 32 bits each, so both stop at
// 4294967295.
constexpr uint64_t MAX_VALUES = std::numeric_limits<uint32_t>::max();

corvane::bytes_view as_bytes(const std::vector<uint64_t>& words) {
    return corvane::bytes_view(reinterpret_cast<const std::byte*>(words.data()), words.size() * sizeof(uint64_t));
}

// Replaces an empty buffer by the spare from the stock that fits a wish of
// `wanted` elements best, and reserves `capacity`; a buffer holding values
// only reserves.
template <typename T>
void take_spare(std::vector<T>& buffer, std::size_t capacity, std::size_t wanted) {
    if (buffer.empty()) {
        spare_buffers<T>& stock = spare_buffers<T>::get_instance();
        stock.give(buffer);
        buffer = stock.take(wanted);
    }
    buffer.reserve(capacity);
}

template <typename T>
void take_spare(std::vector<T>& buffer, std::size_t capacity) {
    take_spare(buffer, capacity, capacity);
}

}  // namespace

column_creator::column_creator(const std::filesystem::path& directory,
                               const velmora::schema::column_descriptor& descriptor)
    : column_file(velmora::utils::file::for_writing(merge_tree::column_file::file_name(directory, descriptor))),
      info(descriptor),
      path(merge_tree::column_file::file_name(directory, descriptor)) {}

column_creator::column_creator(column_creator&& other) noexcept
    : column_file(std::move(other.column_file)),
      info(std::move(other.info)),
      buffer(std::move(other.buffer)),
      nullmarks(std::move(other.nullmarks)),
      boundaries(std::move(other.boundaries)),
      last_boundary(other.last_boundary),
      num_flushed_values(other.num_flushed_values),
      pending_values(other.pending_values),
      headers(std::move(other.headers)),
      meta(other.meta),
      min_cached(std::move(other.min_cached)),
      max_cached(std::move(other.max_cached)),
      meta_refused(other.meta_refused),
      reserved(other.reserved),
      path(std::move(other.path)),
      current(other.current) {
    other.current = state::closed;
}

column_creator::~column_creator() {
    try {
        close();
    } catch (...) {
        logging::info("Exception in column_creator");
    }
    spare_buffers<std::byte>::get_instance().give(buffer);
    spare_buffers<uint64_t>::get_instance().give(boundaries);
}

void column_creator::reserve_buffers(uint32_t values, uint64_t varlen_column_size) {
    const uint64_t hint = std::max<uint64_t>(config::get_config().get_merge_tree_column_block_size_hint(), 1);
    const uint64_t block_values = std::min<uint64_t>(values, hint);
    reserved = true;
    if (info.nullable) {
        nullmarks.reserve(values);
    }
    if (is_fixed_size()) {
        take_spare(buffer, block_values * info.size);
    } else {
        // The bytes of one block, estimated from the column's average value length.
        const uint64_t block_bytes = values == 0 ? 0 : varlen_column_size / values * block_values;
        take_spare(buffer, std::min(block_bytes, varlen_column_size));
        take_spare(boundaries, block_values);
    }
}

void column_creator::add_value(const velmora::value_view& value) {
    if (current != state::open) {
        throw errors::error(fmt::format("Column file {} is not open for writing", path.string()));
    }
    if (num_flushed_values + pending_values >= MAX_VALUES) {
        throw errors::error(fmt::format("Column file {} cannot hold more than {} values", path.string(), MAX_VALUES));
    }
    if (value && is_fixed_size() && value->size() != info.size) {
        throw errors::error(fmt::format("Value of {} bytes for column file {} of {}-byte values", value->size(),
                                        path.string(), info.size));
    }
    try {
        update_meta(value);
        append_value(value);
    } catch (...) {
        current = state::failed;
        throw;
    }
    if (pending_values >= config::get_config().get_merge_tree_column_block_size_hint()) {
        flush();
    }
}

void column_creator::update_meta(const velmora::value_view& value) {
    if (!value || info.type == corvane::corvane_type::UNDEFINED || meta_refused) {
        return;
    }
    // Positions are taken before the value is stored: its offset or index in the block.
    const uint64_t position = is_fixed_size() ? buffer.size() : boundaries.size();
    const corvane::bytes_view min_view(min_cached.data(), min_cached.size());
    const corvane::bytes_view max_view(max_cached.data(), max_cached.size());
    bool new_min = false;
    bool new_max = false;
    try {
        new_min = meta.min == storage_block_meta::NONE || velmora::compare(info.type, min_view, *value) > 0;
        new_max = meta.max == storage_block_meta::NONE || velmora::compare(info.type, max_view, *value) < 0;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // The positions are informative only: a value that the comparison
        // refuses leaves its block without them, and the values are still written.
        meta = storage_block_meta{};
        min_cached.clear();
        max_cached.clear();
        meta_refused = true;
        return;
    }
    if (new_min) {
        meta.min = position;
        min_cached.assign(value->begin(), value->end());
    }
    if (new_max) {
        meta.max = position;
        max_cached.assign(value->begin(), value->end());
    }
}

void column_creator::append_value(const velmora::value_view& value) {
    if (!reserved) {
        // Values of a merge: one block's worth from the stock, and for values
        // of unknown length its largest buffer.
        const uint64_t block_values = config::get_config().get_merge_tree_column_block_size_hint();
        if (is_fixed_size()) {
            take_spare(buffer, block_values * info.size);
        } else {
            take_spare(buffer, 0, std::numeric_limits<std::size_t>::max());
            take_spare(boundaries, block_values);
        }
        reserved = true;
    }
    if (info.nullable) {
        nullmarks.push_back(!value);
    }
    if (value) {
        buffer.insert(buffer.end(), value->begin(), value->end());
        if (!is_fixed_size()) {
            last_boundary += value->size();
            boundaries.push_back(last_boundary);
        }
    } else if (is_fixed_size()) {
        buffer.resize(buffer.size() + info.size, std::byte{0});
    } else {
        boundaries.push_back(last_boundary);
    }
    ++pending_values;
}

void column_creator::write_block(const storage_block_header& header, const std::byte* stored) {
    if (headers.size() >= MAX_VALUES) {
        throw errors::error(fmt::format("Column file {} cannot hold more than {} blocks", path.string(), MAX_VALUES));
    }
    if (header.compressed_size != 0) {
        column_file.write(stored, header.compressed_size);
    }
    headers.push_back(header);
}

void column_creator::write_block(const storage_block& block) { write_block(block.header, block.data.get()); }

void column_creator::flush() {
    if (current != state::open) {
        throw errors::error(fmt::format("Column file {} is not open for writing", path.string()));
    }
    try {
        write_block(compress(corvane::bytes_view(buffer.data(), buffer.size()), info.type, meta, info.compression));
        if (!is_fixed_size()) {
            write_block(compress(as_bytes(boundaries), corvane::corvane_type::INT64, meta,
                                 velmora::compression_method::dynamic));
        }
    } catch (...) {
        current = state::failed;
        throw;
    }
    num_flushed_values += static_cast<uint32_t>(pending_values);
    pending_values = 0;
    buffer.clear();
    boundaries.clear();
    meta = storage_block_meta{};
    meta_refused = false;
    min_cached.clear();
    max_cached.clear();
}

void column_creator::close() {
    if (current == state::closed) {
        return;
    }
    if (current == state::failed) {
        current = state::closed;
        column_file.close();
        throw errors::error(fmt::format("Column file {} is incomplete after a failed write", path.string()));
    }
    // Boundaries are tested as well because a block of empty strings or nulls has offsets but no
    // data bytes.
    if (!buffer.empty() || !boundaries.empty()) {
        flush();
    }
    try {
        // The bitmap has to be the last block, and it is written as it is, without passing through
        // compress().
        if (info.nullable && !nullmarks.empty()) {
            const uint64_t nbytes = nullmarks.size_in_bytes();
            const auto* words = reinterpret_cast<const std::byte*>(nullmarks.data());
            write_block(make_bitset_header(words, nbytes), words);
            nullmarks.resize(0, false);
        }
        column_file.write(headers.data(), headers.size() * sizeof(storage_block_header));
        const storage_file_footer footer{num_flushed_values, static_cast<uint32_t>(headers.size())};
        column_file.write(&footer, sizeof(footer));
        column_file.sync();
    } catch (...) {
        current = state::failed;
        throw;
    }
    // Set before the file is closed, so that if closing throws, a later close() does not write the
    // table and footer again.
    current = state::closed;
    column_file.close();
}

}  // namespace velmora::merge_tree
