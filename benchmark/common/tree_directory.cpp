#include "benchmark/common/tree_directory.h"

#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "merge-tree/column_file.h"
#include "merge-tree/merge_tree.h"
#include "merge-tree/primary_index.h"
#include "merge-tree/segment.h"
#include "merge-tree/seqno.h"
#include "schema/column_descriptor.h"
#include "utils/exceptions.h"
#include "utils/file.h"

namespace velmora::benchmark {
namespace {

constexpr std::string_view TEMPORARY_SUFFIX = "_tmp";

bool is_layout_name(std::string_view name) {
    const std::string& prefix = merge_tree::merge_tree::LAYOUT_FILENAME_PREFIX;
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
           merge_tree::parse_seqno(name.substr(prefix.size())).has_value();
}

bool ends_with(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// The files that utils::replace_file writes into a segment directory.
bool is_replaced_segment_file(std::string_view name) {
    return name == merge_tree::segment::SCHEMA_FILENAME || name == merge_tree::primary_index::FILENAME;
}

[[noreturn]] void refuse(const std::filesystem::path& directory, const std::filesystem::path& entry) {
    throw errors::error(fmt::format("Refusing to remove the directory {}: it holds \"{}\", which is not part of a "
                                    "merge tree",
                                    directory.string(), entry.string()));
}

// Refuses the first entry of the numbered directory `segment` (a subdirectory,
// a link, or a file of another name) that a segment writer never makes.
void check_segment_directory(const std::filesystem::path& directory, const std::filesystem::path& segment) {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(segment)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.is_symlink() || !is_segment_entry(name)) {
            refuse(directory, segment.filename() / name);
        }
    }
}

// Whether `entry` is the "schema" a tree writes before its first segment or
// the "dropped" marker its removal deletes last: only beside one of them are
// numbered directories a tree's segments.
bool is_tree_marker(const std::filesystem::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    return entry.is_regular_file() && !entry.is_symlink() &&
           (name == merge_tree::merge_tree::SCHEMA_FILENAME || name == merge_tree::merge_tree::DROPPED_FILENAME);
}

}  // namespace

bool is_tree_entry(const std::string& name, bool is_directory) {
    if (is_directory) {
        return merge_tree::parse_seqno(name).has_value();
    }
    std::string_view file = name;
    if (ends_with(file, TEMPORARY_SUFFIX)) {
        file.remove_suffix(TEMPORARY_SUFFIX.size());
        return file == merge_tree::merge_tree::SCHEMA_FILENAME || is_layout_name(file);
    }
    return file == merge_tree::merge_tree::SCHEMA_FILENAME || file == merge_tree::merge_tree::DROPPED_FILENAME ||
           is_layout_name(file);
}

bool is_segment_entry(const std::string& name) {
    using merge_tree::column_file;
    std::string_view file = name;
    if (ends_with(file, TEMPORARY_SUFFIX)) {
        file.remove_suffix(TEMPORARY_SUFFIX.size());
        return is_replaced_segment_file(file);
    }
    return is_replaced_segment_file(file) || ends_with(file, column_file::REGULAR_COLUMN_FILE_EXTENSION) ||
           file == column_file::INTERNAL_COLUMN_FILE_PREFIX + schema::column_descriptor::TX_TS.name ||
           file == column_file::INTERNAL_COLUMN_FILE_PREFIX + schema::column_descriptor::TOMBSTONE.name;
}

void recreate_tree_directory(const std::filesystem::path& directory) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(directory);
    if (!std::filesystem::exists(status)) {
        utils::create_directories_durably(directory);
        return;
    }
    if (!std::filesystem::is_directory(status)) {
        throw errors::error(
            fmt::format("Refusing to use {} for a merge tree: it exists and is not a directory", directory.string()));
    }
    // Every entry, and every file of a numbered directory, is checked before
    // the first is removed, so a refusal leaves all of them.
    std::vector<std::filesystem::path> entries;
    std::string numbered;  // a numbered directory, to name when no marker shows it is a segment
    bool has_marker = false;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        const bool is_directory = entry.is_directory() && !entry.is_symlink();
        if (!is_tree_entry(name, is_directory)) {
            refuse(directory, name);
        }
        if (is_directory) {
            check_segment_directory(directory, entry.path());
            numbered = name;
        }
        has_marker |= is_tree_marker(entry);
        entries.push_back(entry.path());
    }
    if (!numbered.empty() && !has_marker) {
        refuse(directory, numbered);
    }
    for (const std::filesystem::path& entry : entries) {
        std::filesystem::remove_all(entry);
    }
}

uint64_t size_on_disk(const std::filesystem::path& directory) {
    uint64_t total = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!std::filesystem::is_directory(entry.status())) {
            total += entry.file_size();
        }
    }
    return total;
}

}  // namespace velmora::benchmark
