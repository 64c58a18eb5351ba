// velmora::utils::file_checked: a data file with a side file of CRC-32C values,
// one per 1 MiB region (entry r, little-endian at byte 4r, covers data bytes
// [r MiB, (r + 1) MiB) cut at the end of the data). Writes mark their regions
// dirty; make_checksums recomputes the dirty entries, check verifies them all.
// The dirty set changes in const members: no two threads may write at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "corvane/common/bytes_view.h"
#include "utils/bitset.h"
#include "utils/file.h"

namespace velmora::utils {

class file_checked : public file {
public:
    static constexpr size_t REGION_SIZE_DEFAULT = 1048576;

    file_checked() = default;
    file_checked(file_checked&&) noexcept = default;
    file_checked& operator=(file_checked&&) noexcept = default;
    file_checked(const file_checked&) = delete;
    file_checked& operator=(const file_checked&) = delete;
    ~file_checked() = default;

    // The data file is opened like the file factory of the same name, but
    // read-write wherever that one writes, since checksumming reads it back;
    // the side file is opened read-write, created when missing, never emptied.
    static file_checked create(const std::filesystem::path& data_path, const std::filesystem::path& checksum_path);
    static file_checked for_reading(const std::filesystem::path& data_path,
                                    const std::filesystem::path& checksum_path);
    static file_checked for_writing(const std::filesystem::path& data_path,
                                    const std::filesystem::path& checksum_path);
    static file_checked for_reading_and_writing(const std::filesystem::path& data_path,
                                                const std::filesystem::path& checksum_path);

    // The side file first, then the data file.
    void close();
    void sync() const;
    int native_fd_checksum() const { return checksum_file.native_fd(); }

    // As the file's writes, marking the regions touched dirty first.
    void write(const void* data, size_t n) const;
    void write(bytes_view data) const { write(data.data(), data.size()); }
    void write(uint64_t offset, const void* data, size_t n) const;
    void write(uint64_t offset, bytes_view data) const { write(offset, data.data(), data.size()); }

    // Marks regions offset / R to (offset + n) / R inclusive, R the region
    // size: a range ending on a boundary also marks the region starting there.
    void mark_as_dirty(uint64_t offset, size_t n) const;
    // Rewrites the side-file entry of every region marked since the object was
    // made. A marked region starting past the end of the data is an error.
    void make_checksums() const;
    // True when every region of the data matches its side-file entry; false
    // on a mismatch or a side file too short for the data.
    bool check() const;

private:
    file_checked(file data, file checksums) : file(std::move(data)), checksum_file(std::move(checksums)) {}

    file checksum_file;                     // the side file
    size_t region_size = REGION_SIZE_DEFAULT;  // bytes per checksummed region
    mutable bitset dirty_regions;           // bit r: region r written since the object was made
};

}  // namespace velmora::utils
