// The storage directory on disk: the root holds one directory per table and
// each table directory one per partition, both named by their id exactly as
// std::to_string writes it, so that a name and an id map one to one. Plain
// functions over the file system; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/identifier.h"

namespace velmora::storage {

// The id a table or partition directory name stands for: only the canonical
// decimal form of a signed 32-bit number ("7", "-3"), so that "007", "+7",
// "7abc" and " 7" name nothing and are left alone.
std::optional<int32_t> parse_directory_id(std::string_view name);

// root / table id / partition id: the only place a partition directory is made.
std::filesystem::path partition_directory(const std::filesystem::path& root, table_id_t table_id,
                                          partition_id_t part_id);

// A partition directory found under the root.
struct stored_partition {
    table_id_t table_id;
    partition_id_t part_id;
    std::filesystem::path path;
};

// Every partition directory under `root`, ordered by table id and then by
// partition id. A root that does not exist holds none. Names that are not ids
// are skipped, at both levels, and so are partition entries that are not
// directories (symbolic links followed). A table-level name that is an id but
// cannot be listed as a directory, and a root or directory that cannot be read,
// throw errors::system_error naming the path.
std::vector<stored_partition> list_partition_directories(const std::filesystem::path& root);

}  // namespace velmora::storage
