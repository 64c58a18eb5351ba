#include "utils/replace_file.h"

#include <system_error>

#include "utils/exceptions.h"
#include "utils/failpoint.h"
#include "utils/file.h"

namespace velmora::utils {

void replace_file(const std::filesystem::path& path, bytes_view data, std::string_view failpoint_prefix) {
    std::filesystem::path tmp_path = path;
    tmp_path += "_tmp";
    bool created = false;
    try {
        file out = file::for_writing(tmp_path);
        created = true;
        failpoint::check(failpoint_prefix, "before_write");
        out.write(data);
        failpoint::check(failpoint_prefix, "after_write");
        out.sync();
        failpoint::check(failpoint_prefix, "after_file_sync");
        out.close();
        std::error_code ec;
        std::filesystem::rename(tmp_path, path, ec);
        if (ec) {
            throw errors::system_error(ec, "rename " + tmp_path.string() + " to " + path.string());
        }
    } catch (...) {
        if (created) {
            std::error_code ignored;
            std::filesystem::remove(tmp_path, ignored);
        }
        throw;
    }
    failpoint::check(failpoint_prefix, "after_rename");
    const std::filesystem::path directory = path.parent_path();
    sync_directory(directory.empty() ? std::filesystem::path(".") : directory);
    failpoint::check(failpoint_prefix, "after_directory_sync");
}

}  // namespace velmora::utils
