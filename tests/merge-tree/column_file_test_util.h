// Helpers of the column file tests: a scratch directory, a scoped block size
// hint, values as owned bytes written to and read from a column file (whole
// or block by block), block
// hashes remade after damage, and a parsed form of a column file that can be
// edited and written back.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/config.h"
#include "merge-tree/column_file.h"
#include "merge-tree/column_file_creator.h"
#include "merge-tree/column_file_format.h"
#include "merge-tree/column_file_reader.h"
#include "utils/hash.h"

namespace column_file_test {

using velmora::merge_tree::storage_block_header;
using velmora::merge_tree::storage_file_footer;

// The process id in the path keeps test processes that run at once apart. Within one process the
// name must be unique among live objects, since a second one with the same name would empty the
// first one's directory.
class scratch_dir {
public:
    explicit scratch_dir(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path path;
};

// The old hint is saved before the new one is set and put back at scope exit. Nested objects
// unwind in reverse order: with 100 changed to 20 and then to 5, the exits restore 20 and then
// 100.
class scoped_hint {
public:
    explicit scoped_hint(size_t hint) : old(velmora::config::get_config().get_merge_tree_column_block_size_hint()) {
        velmora::config::get_config().set_merge_tree_column_block_size_hint(hint);
    }
    ~scoped_hint() { velmora::config::get_config().set_merge_tree_column_block_size_hint(old); }
    scoped_hint(const scoped_hint&) = delete;
    scoped_hint& operator=(const scoped_hint&) = delete;

private:
    size_t old;
};

// A value as owned bytes; none is null.
using value = std::optional<std::vector<std::byte>>;

inline std::vector<std::byte> bytes_of(const std::string& text) {
    std::vector<std::byte> out(text.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. Empty text yields an empty value, which is not the same as null.
    if (!text.empty()) {
        std::memcpy(out.data(), text.data(), text.size());
    }
    return out;
}

template <typename T>
std::vector<std::byte> bytes_of_int(T v) {
    std::vector<std::byte> out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

// The view takes v's pointer and length and owns nothing, so v must outlive it. An empty vector
// gives a present view of length 0; only a missing value gives null.
inline velmora::value_view view_of(const value& v) {
    if (!v) {
        return std::nullopt;
    }
    return corvane::bytes_view(v->data(), v->size());
}

inline void write_column(const std::filesystem::path& dir, const velmora::schema::column_descriptor& d,
                         const std::vector<value>& values) {
    velmora::merge_tree::column_creator creator(dir, d);
    for (const auto& v : values) {
        creator.add_value(view_of(v));
    }
    creator.close();
}

inline std::vector<value> read_column(const std::filesystem::path& dir, const velmora::schema::column_descriptor& d) {
    velmora::merge_tree::column_reader reader(velmora::merge_tree::column_file(dir, d));
    reader.load_data();
    std::vector<value> out;
    for (uint32_t i = 0; i < reader.size(); ++i) {
        const velmora::value_view v = reader.value(i);
        // The bytes are copied out because the reader ends with this function. Testing v rather
        // than its length keeps empty values apart from nulls.
        out.push_back(v ? value(std::vector<std::byte>(v->begin(), v->end())) : std::nullopt);
    }
    return out;
}

// The column read block by block, each block read once, as point reads read it.
inline std::vector<value> read_column_by_blocks(const std::filesystem::path& dir,
                                                const velmora::schema::column_descriptor& d) {
    const velmora::merge_tree::column_reader reader(velmora::merge_tree::column_file(dir, d));
    std::optional<velmora::merge_tree::column_block> bitmap;
    if (reader.get_column_info().nullable && reader.size() != 0) {
        bitmap = reader.read_block(reader.null_bitmap_block());
    }
    std::vector<value> out;
    std::optional<velmora::merge_tree::column_block> block;
    for (uint32_t i = 0; i < reader.size(); ++i) {
        if (!block || !block->holds(i)) {
            block = reader.read_block(reader.block_of(i));
        }
        if (bitmap && bitmap->is_null(i)) {
            out.emplace_back();
        } else {
            const corvane::bytes_view v = block->value_bytes(i);
            out.emplace_back(std::vector<std::byte>(v.begin(), v.end()));
        }
    }
    return out;
}

inline std::vector<std::byte> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::byte> bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Writes a new file in place of any old one: rewriting an old file in place
// would have the file system flush it first (ext4 does on truncation).
inline void write_bytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes each block's hash match its stored bytes, as far as the header table
// can be walked within the file, so that damage elsewhere reaches the
// structural checks and the decoders instead of the hash check.
inline void reseal(std::vector<std::byte>& file) {
    using velmora::merge_tree::BLOCK_HEADER_SIZE;
    using velmora::merge_tree::FILE_FOOTER_SIZE;
    if (file.size() < FILE_FOOTER_SIZE) {
        return;
    }
    storage_file_footer footer;
    std::memcpy(&footer, file.data() + file.size() - FILE_FOOTER_SIZE, sizeof(footer));
    const uint64_t table_size = BLOCK_HEADER_SIZE * footer.num_headers;
    if (table_size + FILE_FOOTER_SIZE > file.size()) {
        return;
    }
    const uint64_t area_size = file.size() - FILE_FOOTER_SIZE - table_size;
    uint64_t offset = 0;
    for (uint32_t k = 0; k < footer.num_headers; ++k) {
        std::byte* place = file.data() + area_size + k * BLOCK_HEADER_SIZE;
        storage_block_header header;
        std::memcpy(&header, place, sizeof(header));
        if (header.compressed_size > area_size - offset) {
            return;
        }
        header.hash = velmora::utils::calculate_hash(file.data() + offset, header.compressed_size);
        std::memcpy(place, &header, sizeof(header));
        offset += header.compressed_size;
    }
}

template <typename T>
void append(std::vector<std::byte>& out, const T& value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// A well-formed column file taken apart: each block's header and stored bytes.
struct parsed_file {
    struct block {
        storage_block_header header;
        std::vector<std::byte> stored;

        // Replaces the stored bytes and makes the header's size and hash match them.
        void restore(std::vector<std::byte> bytes) {
            // The size and hash must come from stored, since bytes has been moved from. The
            // original size and compression method stay as they were.
            stored = std::move(bytes);
            header.compressed_size = stored.size();
            header.hash = velmora::utils::calculate_hash(stored.data(), stored.size());
        }
        // Makes the block hold these bytes as is.
        void store_raw(std::vector<std::byte> bytes) {
            // restore has to run first because the original size is copied from the compressed
            // size it sets: ten bytes give 10 for both.
            restore(std::move(bytes));
            header.original_size = header.compressed_size;
            header.compression_method = velmora::merge_tree::BLOCK_METHOD_STORED;
        }
    };

    std::vector<block> blocks;
    storage_file_footer footer;

    static parsed_file parse(const std::vector<std::byte>& bytes) {
        parsed_file file;
        // Parsing starts at the end: the footer gives the number of headers, and that gives the
        // start of the table. Nothing is checked, so bytes must hold at least a footer and the
        // sizes must agree.
        std::memcpy(&file.footer, bytes.data() + bytes.size() - sizeof(storage_file_footer),
                    sizeof(storage_file_footer));
        const size_t table = bytes.size() - sizeof(storage_file_footer) -
                             sizeof(storage_block_header) * file.footer.num_headers;
        // A block's position is the sum of the compressed sizes before it: after blocks of 100 and
        // 40 bytes the third starts at 140.
        size_t offset = 0;
        for (uint32_t k = 0; k < file.footer.num_headers; ++k) {
            block b;
            std::memcpy(&b.header, bytes.data() + table + k * sizeof(storage_block_header),
                        sizeof(storage_block_header));
            b.stored.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(offset + b.header.compressed_size));
            offset += b.header.compressed_size;
            file.blocks.push_back(std::move(b));
        }
        return file;
    }

    // The file of these blocks; the footer's header count follows the blocks.
    std::vector<std::byte> serialize() const {
        std::vector<std::byte> out;
        for (const auto& b : blocks) {
            out.insert(out.end(), b.stored.begin(), b.stored.end());
        }
        for (const auto& b : blocks) {
            append(out, b.header);
        }
        // The value count is taken from the footer as it stands, so an edit that changes the
        // number of values has to set it separately.
        append(out, storage_file_footer{footer.num_values, static_cast<uint32_t>(blocks.size())});
        return out;
    }
};

}  // namespace column_file_test
