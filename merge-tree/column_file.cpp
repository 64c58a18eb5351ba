/*
 * Builds the path of a column's file from a directory and a descriptor, and gives an existing file
 * a second name through a hard link, so no data is copied.
 */
#include "merge-tree/column_file.h"

#include <cerrno>
#include <unistd.h>

#include "utils/exceptions.h"

namespace velmora::merge_tree {

column_file::column_file(std::filesystem::path directory, velmora::schema::column_descriptor descriptor)
    : descriptor(std::move(descriptor)), directory(std::move(directory)) {}

std::filesystem::path column_file::file_name(const std::filesystem::path& directory,
                                             const velmora::schema::column_descriptor& descriptor) {
    if (descriptor.internal) {
        return directory / (INTERNAL_COLUMN_FILE_PREFIX + descriptor.name);
    }
    return directory / (descriptor.name + REGULAR_COLUMN_FILE_EXTENSION);
}

void column_file::duplicate_to(const std::filesystem::path& other_directory,
                               const velmora::schema::column_descriptor& other_descriptor) const {
    const std::filesystem::path target = file_name(other_directory, other_descriptor);
    // link() does not replace an existing target but fails with EEXIST, and it cannot cross file
    // systems; the thrown error names the target path.
    if (::link(file_name().c_str(), target.c_str()) != 0) {
        throw errors::system_error(std::error_code(errno, std::system_category()), target.string());
    }
}

}  // namespace velmora::merge_tree
