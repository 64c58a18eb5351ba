// Replaces a file's content so that a crash or a failure leaves either the old
// file or the new one under its name, never a part of either. Every replaced
// file of the engine goes through here. Callers replacing one path must not
// overlap; distinct paths may be replaced from any threads.
#pragma once

#include <filesystem>
#include <string_view>

#include "corvane/common/bytes_view.h"

namespace velmora::utils {

// Writes `data` to "<path>_tmp", fsyncs and closes it, renames it over `path`
// and fsyncs the directory. A failure before the rename removes the temporary
// and leaves the old file (or none) in place; a failed directory fsync is
// reported too, the new file then being in place but perhaps not durable.
// The steps pass the failpoints "<failpoint_prefix>.before_write",
// ".after_write", ".after_file_sync", ".after_rename" and
// ".after_directory_sync" (utils/failpoint.h); the prefix names the caller.
void replace_file(const std::filesystem::path& path, bytes_view data,
                  std::string_view failpoint_prefix = "replace_file");

}  // namespace velmora::utils
