#include "storage/storage_layout.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::storage {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throw_unreadable(const std::error_code& ec, const fs::path& path) {
    throw errors::system_error(ec, fmt::format("Could not list storage directory '{}'", path.string()));
}

// The entries of one directory; reading it fails as a whole or not at all.
std::vector<fs::path> list_directory(const fs::path& dir) {
    std::vector<fs::path> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path());
    }
    if (ec) {
        throw_unreadable(ec, dir);
    }
    return names;
}

// Whether `path` is a directory, following symbolic links; a dangling link is not.
bool is_directory_followed(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        return false;
    }
    if (ec) {
        throw_unreadable(ec, path);
    }
    return status.type() == fs::file_type::directory;
}

}  // namespace

std::optional<int32_t> parse_directory_id(std::string_view name) {
    int32_t value = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data(), end, value);
    if (ec != std::errc() || ptr != end || std::to_string(value) != name) {
        return std::nullopt;
    }
    return value;
}

fs::path partition_directory(const fs::path& root, table_id_t table_id, partition_id_t part_id) {
    return root / std::to_string(table_id.id()) / std::to_string(part_id.id());
}

std::vector<stored_partition> list_partition_directories(const fs::path& root) {
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (ec) {
        throw errors::system_error(ec, fmt::format("Could not read storage directory '{}'", root.string()));
    }
    std::vector<stored_partition> found;
    for (const fs::path& table_dir : list_directory(root)) {
        const std::optional<int32_t> table_id = parse_directory_id(table_dir.filename().string());
        if (!table_id) {
            continue;
        }
        for (const fs::path& part_dir : list_directory(table_dir)) {
            const std::optional<int32_t> part_id = parse_directory_id(part_dir.filename().string());
            if (part_id && is_directory_followed(part_dir)) {
                found.push_back({table_id_t(*table_id), partition_id_t(*part_id), part_dir});
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const stored_partition& a, const stored_partition& b) {
        return std::tie(a.table_id, a.part_id) < std::tie(b.table_id, b.part_id);
    });
    return found;
}

}  // namespace velmora::storage
