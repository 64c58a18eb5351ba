// The one spelling of a storage root that every spelling of the same directory
// shares, so that a process keys its live roots by directory and never opens
// two registries over one root. Plain function over the file system; any thread.
#pragma once

#include <filesystem>

namespace velmora::storage {

// `root` made absolute, the part that exists resolved as canonical resolves it
// (symbolic links followed, dangling ones too, "." and ".." taken), the rest
// lexically, without ".", ".." or a trailing separator. A root that does not
// exist yet keeps its form when it is made later, as long as nothing on its way
// changes. Nothing is created. An empty path names no directory and throws
// errors::error; a path that cannot be resolved (a loop of links, a directory
// that cannot be searched) throws errors::system_error naming it.
std::filesystem::path normal_root_path(const std::filesystem::path& root);

}  // namespace velmora::storage
