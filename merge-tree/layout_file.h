// The layout file of a merge tree: the sequence numbers of each level's
// segments and the persisted row tag, checksummed, under the name "_layout_"
// plus a sequence number. Writer and reader side by side; they need only the
// core file code, so the layout dump program links them without the engine.
// Every count is checked against the bytes there before it is used. Plain
// functions and a reader over borrowed bytes: safe from any thread on its own data.
//
// Format, integers little-endian: level count L (8 bytes); per level its
// segment count n (8) and n sequence numbers (8 each); the tag (24); the
// CRC-32C of everything before it (4). 36 + 8L + 8S bytes, S segments in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "corvane/common/bytes_view.h"
#include "merge-tree/persisted_row_tag.h"
#include "merge-tree/seqno.h"
#include "utils/crc_constexpr.h"

namespace velmora::merge_tree {

inline constexpr std::string_view LAYOUT_FILE_PREFIX = "_layout_";

// The largest number a layout file or a listed segment may carry: after
// 2^64-1 a tree's namer would start again from 0, over its oldest names.
inline constexpr seqno_t MAX_LAYOUT_SEQNO = std::numeric_limits<seqno_t>::max() - 1;

// The level count, the tag and the checksum: the size of a layout without levels.
inline constexpr std::size_t LAYOUT_FIXED_SIZE = 8 + persisted_row_tag::serialized_size + 4;

// "<tree_directory>/_layout_<seqno>", the number in plain decimal; a number
// above MAX_LAYOUT_SEQNO is an errors::error.
std::filesystem::path make_layout_name(const std::filesystem::path& tree_directory, seqno_t seqno);
// The number of a file name "_layout_<digits>" (leading zeros allowed, up to
// MAX_LAYOUT_SEQNO), from the last component of `path`; nothing otherwise.
std::optional<seqno_t> parse_layout_file_name(const std::filesystem::path& path);
bool is_layout_file(const std::filesystem::path& path);

// A layout file found in a tree directory, under the name it has there: a
// name with leading zeros is not the one make_layout_name gives its number.
struct found_layout {
    seqno_t seqno;
    std::filesystem::path path;

    friend bool operator==(const found_layout&, const found_layout&) = default;
};

// The entries directly under the tree directory that are not directories and
// whose names are layout file names, newest first (of one number, by path).
std::vector<found_layout> find_layout_files(const std::filesystem::path& tree_directory);

// The highest number that an entry of the tree directory carries as a layout
// file name or a segment name, whatever its kind; 0 when there is none. New
// names must stay above it, also where the layout loaded is older. It may be
// 2^64-1, which leaves no number to hand out.
seqno_t highest_seqno_on_disk(const std::filesystem::path& tree_directory);

// What a layout file holds.
struct layout {
    std::vector<std::vector<seqno_t>> levels;  // level 0 (the newest data) first, each in key order
    persisted_row_tag last_persisted;

    std::size_t segment_count() const;
    // The largest sequence number listed, 0 when there is none.
    seqno_t max_seqno() const;

    friend bool operator==(const layout&, const layout&) = default;
};

std::size_t layout_file_size(const layout& content);

// The file's bytes. A sequence number above MAX_LAYOUT_SEQNO or listed twice
// is an errors::error: no reader would take the file.
std::vector<std::byte> encode_layout(const layout& content);

// Writes the layout file through utils::replace_file, so that `path` holds the
// old content or the new one whatever happens; the steps pass the failpoints
// "layout.before_write" ... "layout.after_directory_sync".
void save_layout_file(const std::filesystem::path& path, const layout& content);

// Removes a layout file that a newer durable layout replaces, passing the
// failpoints "layout.before_remove" and "layout.after_remove". A missing
// file is not an error; another failure is a system error naming the path.
void remove_layout_file(const std::filesystem::path& path);

// Walks the bytes of a layout file one field at a time, for the dump program
// and for decode_layout: the level count (read on construction), each level's
// sequence numbers, the tag, the stored checksum, in that order. Each step
// first checks that the bytes left can hold what it reads and everything the
// counts read so far still promise, so nothing is read or allocated past the
// end; a refusal is an errors::error naming `path`. The bytes must outlive
// the reader. The checksum is read, not verified (see layout_checksum).
class layout_reader {
public:
    layout_reader(bytes_view bytes, std::filesystem::path path);

    std::uint64_t level_count() const { return levels; }
    std::uint64_t levels_left() const { return levels - levels_read; }

    // The next level's sequence numbers; call levels_left() times.
    std::vector<seqno_t> read_level();
    // After the last level.
    persisted_row_tag read_tag();
    // After the tag: the four bytes that follow it, as stored.
    utils::crc32_t read_checksum();

    // The bytes after what was read.
    std::size_t remaining() const { return bytes.size() - pos; }

private:
    enum class step { levels, tag, checksum, done };

    [[noreturn]] void refuse(std::string_view what) const;
    std::uint64_t u64();

    bytes_view bytes;
    std::filesystem::path path;    // named in errors
    std::size_t pos = 0;           // the next byte to read
    std::uint64_t levels = 0;      // the level count
    std::uint64_t levels_read = 0;
    step next = step::levels;
};

// The CRC-32C of a layout file's bytes but the last four: what those four
// must hold. The bytes must be at least four long.
utils::crc32_t layout_checksum(bytes_view bytes);

// The whole file for the tree's load: the checksum matching ("Checksum error
// in layout file: <path>"), at least LAYOUT_FIXED_SIZE bytes, every count
// within the bytes, no sequence number above MAX_LAYOUT_SEQNO or listed
// twice, and nothing after the checksum. Refusals are errors::error naming `path`.
layout decode_layout(bytes_view bytes, const std::filesystem::path& path);

// Reads and decodes the file; a file that cannot be read is a system error.
layout load_layout_file(const std::filesystem::path& path);

}  // namespace velmora::merge_tree
