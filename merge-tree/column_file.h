// Names the file of one column of a segment: "<name>.bin" for a table column,
// "_<name>" for an internal one. A plain value; copies are independent and
// may be used from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "schema/column_descriptor.h"

namespace velmora::merge_tree {

class column_file {
public:
    static inline const std::string REGULAR_COLUMN_FILE_EXTENSION = ".bin";
    static inline const std::string INTERNAL_COLUMN_FILE_PREFIX = "_";

    column_file(std::filesystem::path directory, velmora::schema::column_descriptor descriptor);

    static std::filesystem::path file_name(const std::filesystem::path& directory,
                                           const velmora::schema::column_descriptor& descriptor);
    std::filesystem::path file_name() const { return file_name(directory, descriptor); }

    const velmora::schema::column_info& get_column_info() const { return descriptor; }
    const velmora::schema::column_descriptor& get_column_desc() const { return descriptor; }
    void set_directory(std::filesystem::path path) { directory = std::move(path); }

    // Hard-links this column's file under another directory and descriptor.
    void duplicate_to(const std::filesystem::path& other_directory,
                      const velmora::schema::column_descriptor& other_descriptor) const;

private:
    velmora::schema::column_descriptor descriptor;
    std::filesystem::path directory;
};

}  // namespace velmora::merge_tree
