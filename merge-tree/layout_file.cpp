#include "merge-tree/layout_file.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "assertions/assertion_logger.h"
#include "corvane/tuple/binary_tuple_format.h"
#include "utils/crc_simd.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"
#include "utils/file.h"
#include "utils/replace_file.h"

namespace velmora::merge_tree {

namespace {

using corvane::tuple_format::load_le;
using corvane::tuple_format::store_le;

constexpr std::size_t U64 = 8;
constexpr std::size_t CHECKSUM_SIZE = 4;
// What follows the last level: the tag and the checksum.
constexpr std::size_t TAIL_SIZE = persisted_row_tag::serialized_size + CHECKSUM_SIZE;

// The first sequence number above MAX_LAYOUT_SEQNO or listed twice, if any.
std::optional<std::string> bad_seqnos(const layout& content) {
    std::vector<seqno_t> all;
    all.reserve(content.segment_count());
    for (const auto& level : content.levels) {
        for (const seqno_t seqno : level) {
            if (seqno > MAX_LAYOUT_SEQNO) {
                return fmt::format("segment sequence number {} is out of range", seqno);
            }
            all.push_back(seqno);
        }
    }
    std::sort(all.begin(), all.end());
    const auto twice = std::adjacent_find(all.begin(), all.end());
    if (twice != all.end()) {
        return fmt::format("segment {} is listed twice", *twice);
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path make_layout_name(const std::filesystem::path& tree_directory, seqno_t seqno) {
    if (seqno > MAX_LAYOUT_SEQNO) {
        throw errors::error(fmt::format("Layout sequence number {} is out of range", seqno));
    }
    return tree_directory / (std::string(LAYOUT_FILE_PREFIX) + std::to_string(seqno));
}

std::optional<seqno_t> parse_layout_file_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.size() <= LAYOUT_FILE_PREFIX.size() || name.compare(0, LAYOUT_FILE_PREFIX.size(), LAYOUT_FILE_PREFIX) != 0) {
        return std::nullopt;
    }
    const std::optional<seqno_t> seqno = parse_seqno(std::string_view(name).substr(LAYOUT_FILE_PREFIX.size()));
    if (!seqno || *seqno > MAX_LAYOUT_SEQNO) {
        return std::nullopt;
    }
    return seqno;
}

bool is_layout_file(const std::filesystem::path& path) { return parse_layout_file_name(path).has_value(); }

std::vector<found_layout> find_layout_files(const std::filesystem::path& tree_directory) {
    std::vector<found_layout> found;
    for (const auto& entry : std::filesystem::directory_iterator(tree_directory)) {
        if (entry.is_directory()) {
            continue;
        }
        if (const auto seqno = parse_layout_file_name(entry.path())) {
            found.push_back({*seqno, entry.path()});
        }
    }
    std::sort(found.begin(), found.end(), [](const found_layout& a, const found_layout& b) {
        return a.seqno != b.seqno ? a.seqno > b.seqno : a.path < b.path;
    });
    return found;
}

seqno_t highest_seqno_on_disk(const std::filesystem::path& tree_directory) {
    seqno_t highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tree_directory)) {
        const std::string name = entry.path().filename().string();
        std::optional<seqno_t> seqno = parse_seqno(name);
        if (!seqno && name.compare(0, LAYOUT_FILE_PREFIX.size(), LAYOUT_FILE_PREFIX) == 0) {
            seqno = parse_seqno(std::string_view(name).substr(LAYOUT_FILE_PREFIX.size()));
        }
        if (seqno) {
            highest = std::max(highest, *seqno);
        }
    }
    return highest;
}

std::size_t layout::segment_count() const {
    std::size_t count = 0;
    for (const auto& level : levels) {
        count += level.size();
    }
    return count;
}

seqno_t layout::max_seqno() const {
    seqno_t result = 0;
    for (const auto& level : levels) {
        for (const seqno_t seqno : level) {
            result = std::max(result, seqno);
        }
    }
    return result;
}

std::size_t layout_file_size(const layout& content) {
    return LAYOUT_FIXED_SIZE + U64 * (content.levels.size() + content.segment_count());
}

std::vector<std::byte> encode_layout(const layout& content) {
    if (const auto bad = bad_seqnos(content)) {
        throw errors::error("Cannot save a layout: " + *bad);
    }
    std::vector<std::byte> bytes(layout_file_size(content));
    std::byte* out = bytes.data();
    const auto put = [&out](std::uint64_t value) {
        store_le(out, value, U64);
        out += U64;
    };
    put(content.levels.size());
    for (const auto& level : content.levels) {
        put(level.size());
        for (const seqno_t seqno : level) {
            put(seqno);
        }
    }
    content.last_persisted.serialize_to(out);
    store_le(out, layout_checksum(bytes), CHECKSUM_SIZE);
    return bytes;
}

void save_layout_file(const std::filesystem::path& path, const layout& content) {
    utils::replace_file(path, encode_layout(content), "layout");
}

void remove_layout_file(const std::filesystem::path& path) {
    utils::failpoint::check("layout.before_remove");
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) {
        throw errors::system_error(ec, "remove " + path.string());
    }
    utils::failpoint::check("layout.after_remove");
}

layout_reader::layout_reader(bytes_view bytes, std::filesystem::path path) : bytes(bytes), path(std::move(path)) {
    if (bytes.size() < LAYOUT_FIXED_SIZE) {
        refuse(fmt::format("{} bytes, fewer than the {} of a layout without levels", bytes.size(), LAYOUT_FIXED_SIZE));
    }
    levels = u64();
    // Each level takes at least its count.
    if (levels > (remaining() - TAIL_SIZE) / U64) {
        refuse(fmt::format("{} levels cannot fit in {} bytes", levels, bytes.size()));
    }
    next = levels == 0 ? step::tag : step::levels;
}

std::vector<seqno_t> layout_reader::read_level() {
    VELMORA_ASSERT(next == step::levels, "no level left to read");
    const std::uint64_t count = u64();
    levels_read++;
    // Room for the count's numbers and for every later level's count and the tail.
    const std::size_t promised = U64 * (levels - levels_read) + TAIL_SIZE;
    if (count > (remaining() - promised) / U64) {
        refuse(fmt::format("{} segments in level {} run past the end", count, levels_read - 1));
    }
    std::vector<seqno_t> seqnos(count);
    for (seqno_t& seqno : seqnos) {
        seqno = u64();
    }
    if (levels_read == levels) {
        next = step::tag;
    }
    return seqnos;
}

persisted_row_tag layout_reader::read_tag() {
    VELMORA_ASSERT(next == step::tag, "the tag follows the last level");
    const persisted_row_tag tag = persisted_row_tag::deserialize_from(bytes.data() + pos);
    pos += persisted_row_tag::serialized_size;
    next = step::checksum;
    return tag;
}

utils::crc32_t layout_reader::read_checksum() {
    VELMORA_ASSERT(next == step::checksum, "the checksum follows the tag");
    const auto checksum = static_cast<utils::crc32_t>(load_le(bytes.data() + pos, CHECKSUM_SIZE));
    pos += CHECKSUM_SIZE;
    next = step::done;
    return checksum;
}

void layout_reader::refuse(std::string_view what) const {
    throw errors::error(fmt::format("Bad layout file {}: {}", path.string(), what));
}

// Callers have checked that the eight bytes are there.
std::uint64_t layout_reader::u64() {
    const std::uint64_t value = load_le(bytes.data() + pos, U64);
    pos += U64;
    return value;
}

utils::crc32_t layout_checksum(bytes_view bytes) {
    VELMORA_ASSERT(bytes.size() >= CHECKSUM_SIZE);
    return utils::crc32_simd(bytes.data(), bytes.size() - CHECKSUM_SIZE);
}

layout decode_layout(bytes_view bytes, const std::filesystem::path& path) {
    if (bytes.size() >= CHECKSUM_SIZE &&
        layout_checksum(bytes) != load_le(bytes.data() + bytes.size() - CHECKSUM_SIZE, CHECKSUM_SIZE)) {
        throw errors::error("Checksum error in layout file: " + path.string());
    }
    // Too short a file, and counts that a matching checksum does not make
    // right, are refused by the reader.
    layout_reader reader(bytes, path);
    layout content;
    content.levels.reserve(reader.level_count());
    while (reader.levels_left() != 0) {
        content.levels.push_back(reader.read_level());
    }
    content.last_persisted = reader.read_tag();
    reader.read_checksum();
    if (reader.remaining() != 0) {
        throw errors::error(
            fmt::format("Bad layout file {}: {} bytes after the checksum", path.string(), reader.remaining()));
    }
    if (const auto bad = bad_seqnos(content)) {
        throw errors::error(fmt::format("Bad layout file {}: {}", path.string(), *bad));
    }
    return content;
}

layout load_layout_file(const std::filesystem::path& path) {
    const std::vector<std::byte> bytes = utils::file::for_reading(path).read_as_bytes();
    return decode_layout(bytes, path);
}

}  // namespace velmora::merge_tree
