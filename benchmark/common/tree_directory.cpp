#include "benchmark/common/tree_directory.h"

#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "merge-tree/merge_tree.h"
#include "merge-tree/seqno.h"
#include "utils/exceptions.h"

namespace velmora::benchmark {
namespace {

constexpr std::string_view TEMPORARY_SUFFIX = "_tmp";

bool is_layout_name(std::string_view name) {
    const std::string& prefix = merge_tree::merge_tree::LAYOUT_FILENAME_PREFIX;
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
           merge_tree::parse_seqno(name.substr(prefix.size())).has_value();
}

}  // namespace

bool is_tree_entry(const std::string& name, bool is_directory) {
    if (is_directory) {
        return merge_tree::parse_seqno(name).has_value();
    }
    std::string_view file = name;
    if (file.size() > TEMPORARY_SUFFIX.size() && file.substr(file.size() - TEMPORARY_SUFFIX.size()) == TEMPORARY_SUFFIX) {
        file.remove_suffix(TEMPORARY_SUFFIX.size());
        return file == merge_tree::merge_tree::SCHEMA_FILENAME || is_layout_name(file);
    }
    return file == merge_tree::merge_tree::SCHEMA_FILENAME || file == merge_tree::merge_tree::DROPPED_FILENAME ||
           is_layout_name(file);
}

void recreate_tree_directory(const std::filesystem::path& directory) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(directory);
    if (!std::filesystem::exists(status)) {
        std::filesystem::create_directories(directory);
        return;
    }
    if (!std::filesystem::is_directory(status)) {
        throw errors::error(
            fmt::format("Refusing to use {} for a merge tree: it exists and is not a directory", directory.string()));
    }
    // Every entry is checked before the first is removed, so a refusal leaves all of them.
    std::vector<std::filesystem::path> entries;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (!is_tree_entry(name, entry.is_directory() && !entry.is_symlink())) {
            throw errors::error(fmt::format("Refusing to remove the directory {}: it holds \"{}\", which is not part of a "
                                            "merge tree",
                                            directory.string(), name));
        }
        entries.push_back(entry.path());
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
