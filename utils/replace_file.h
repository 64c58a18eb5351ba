// Replaces a file's content so that a crash or a failure leaves either the old
// file or the new one under its name, never a part of either. Every replaced
// file of the engine goes through here. Callers replacing one path must not
// overlap; distinct paths may be replaced from any threads.
#pragma once

#include <filesystem>

#include "corvane/common/bytes_view.h"

namespace velmora::utils {

// Writes `data` to "<path>_tmp", fsyncs and closes it, renames it over `path`
// and fsyncs the directory. A failure before the rename removes the temporary
// and leaves the old file (or none) in place; a failed directory fsync is
// reported too, the new file then being in place but perhaps not durable.
void replace_file(const std::filesystem::path& path, bytes_view data);

}  // namespace velmora::utils
