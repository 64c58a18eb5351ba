#include "storage/root_path.h"

#include <deque>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::storage {

namespace fs = std::filesystem;

namespace {

// As many symbolic links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;

[[noreturn]] void throw_unresolved(const std::error_code& ec, const fs::path& root) {
    throw errors::system_error(ec, fmt::format("Could not resolve storage directory '{}'", root.string()));
}

}  // namespace

fs::path normal_root_path(const fs::path& root) {
    if (root.empty()) {
        throw errors::error("Empty string passed as storage path");
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(root, ec);
    if (ec) {
        throw_unresolved(ec, root);
    }
    // `resolved` exists and holds no symbolic link, "." or ".."; `missing`
    // follows it and its first name does not exist, so nothing below can
    // either. A link, dangling or not, is replaced by its target, so that a
    // root reached through one keeps its form once the target is made.
    fs::path resolved = absolute.root_path();
    std::vector<fs::path> missing;
    const fs::path names = absolute.relative_path();
    std::deque<fs::path> rest(names.begin(), names.end());
    int links = 0;
    while (!rest.empty()) {
        const fs::path name = rest.front();
        rest.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (missing.empty()) {
                resolved = resolved.parent_path();
            } else {
                missing.pop_back();
            }
            continue;
        }
        if (!missing.empty()) {
            missing.push_back(name);
            continue;
        }
        const fs::path next = resolved / name;
        const fs::file_status status = fs::symlink_status(next, ec);
        if (status.type() == fs::file_type::not_found) {
            missing.push_back(name);
            continue;
        }
        if (ec) {
            throw_unresolved(ec, root);
        }
        if (status.type() != fs::file_type::symlink) {
            resolved = next;
            continue;
        }
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) {
            throw_unresolved(ec, root);
        }
        if (++links > MAX_LINKS) {
            throw_unresolved(std::make_error_code(std::errc::too_many_symbolic_link_levels), root);
        }
        if (target.is_absolute()) {
            resolved = target.root_path();
        }
        const fs::path target_names = target.relative_path();
        rest.insert(rest.begin(), target_names.begin(), target_names.end());
    }
    for (const fs::path& name : missing) {
        resolved /= name;
    }
    return resolved;
}

}  // namespace velmora::storage
