/*
 * Keeps a CRC-32C side file in step with a data file. A write records the regions it touches in
 * the dirty set before its bytes go out; make_checksums later reads those regions back and stores
 * their entries, and check compares the data with the entries region by region. Writing alone
 * leaves the side file untouched, so make_checksums has to run after the last write before check
 * can vouch for changed data.
 */
#include "utils/file_checked.h"

#include <limits>
#include <memory>

#include <fcntl.h>

#include "utils/crc_simd.h"
#include "utils/exceptions.h"

namespace velmora::utils {

namespace {

constexpr size_t ENTRY_SIZE = sizeof(crc32_t);

// Least significant byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
void encode(crc32_t value, std::byte* out) {
    for (size_t i = 0; i < ENTRY_SIZE; ++i) {
        out[i] = static_cast<std::byte>(value >> (8 * i));
    }
}

crc32_t decode(const std::byte* in) {
    crc32_t value = 0;
    for (size_t i = 0; i < ENTRY_SIZE; ++i) {
        value |= static_cast<crc32_t>(in[i]) << (8 * i);
    }
    return value;
}

}  // namespace

file_checked file_checked::create(const std::filesystem::path& data_path, const std::filesystem::path& checksum_path) {
    // Opened before the side file, so an existing data path throws before the side file is
    // created.
    file data = open(data_path, O_CREAT | O_EXCL | O_RDWR);
    return {std::move(data), file::for_reading_and_writing(checksum_path)};
}

file_checked file_checked::for_reading(const std::filesystem::path& data_path,
                                       const std::filesystem::path& checksum_path) {
    file data = open(data_path, O_RDONLY);
    return {std::move(data), file::for_reading_and_writing(checksum_path)};
}

file_checked file_checked::for_writing(const std::filesystem::path& data_path,
                                       const std::filesystem::path& checksum_path) {
    file data = open(data_path, O_CREAT | O_TRUNC | O_RDWR);
    return {std::move(data), file::for_reading_and_writing(checksum_path)};
}

file_checked file_checked::for_reading_and_writing(const std::filesystem::path& data_path,
                                                   const std::filesystem::path& checksum_path) {
    file data = open(data_path, O_CREAT | O_RDWR);
    return {std::move(data), file::for_reading_and_writing(checksum_path)};
}

void file_checked::close() {
    checksum_file.close();
    file::close();
}

void file_checked::sync() const {
    checksum_file.sync();
    file::sync();
}

void file_checked::write(const void* data, size_t n) const {
    // Marked first, so the region stays dirty even if the write throws halfway; the position must
    // also be taken before the write moves it.
    mark_as_dirty(position(), n);
    file::write(data, n);
}

void file_checked::write(uint64_t offset, const void* data, size_t n) const {
    mark_as_dirty(offset, n);
    file::write(offset, data, n);
}

void file_checked::mark_as_dirty(uint64_t offset, size_t n) const {
    // Compared by subtraction because offset + n could itself wrap to a small value.
    if (n > std::numeric_limits<uint64_t>::max() - offset) {
        throw errors::error("Range ends past the largest file offset");
    }
    const uint64_t first = offset / region_size;
    // With 1 MiB regions, 1000 bytes at offset 1048000 end at 1049000 and mark regions 0 and 1.
    const uint64_t last = (offset + n) / region_size;
    if (dirty_regions.size() < last + 1) {
        dirty_regions.resize(last + 1);
    }
    for (uint64_t r = first; r <= last; ++r) {
        dirty_regions.set(r);
    }
}

void file_checked::make_checksums() const {
    if (dirty_regions.none()) {
        return;
    }
    const auto region = std::make_unique_for_overwrite<std::byte[]>(region_size);
    const uint64_t data_size = size();
    for (size_t r = dirty_regions.find_first(); r != bitset::NPOS; r = dirty_regions.find_next(r)) {
        const uint64_t start = r * region_size;
        // Wraps for a region past the end, which then fails to read a whole region.
        const uint64_t left = data_size - start;
        // For 1572864 bytes of data, region 1 starts at 1048576 and gets length 524288; a region
        // starting exactly at the end gets length 0.
        const size_t length = left < region_size ? static_cast<size_t>(left) : region_size;
        read(start, region.get(), length);
        std::byte entry[ENTRY_SIZE];
        encode(crc32_simd(region.get(), length), entry);
        checksum_file.write(r * ENTRY_SIZE, entry, ENTRY_SIZE);
    }
}

bool file_checked::check() const {
    const uint64_t data_size = size();
    if (data_size == 0) {
        return true;
    }
    const uint64_t checksums_size = checksum_file.size();
    const auto region = std::make_unique_for_overwrite<std::byte[]>(region_size);
    for (uint64_t r = 0;; ++r) {
        // Tested before the read, which would throw on a short side file instead of letting check
        // return false.
        if (checksums_size < (r + 1) * ENTRY_SIZE) {
            return false;
        }
        std::byte entry[ENTRY_SIZE];
        checksum_file.read(r * ENTRY_SIZE, entry, ENTRY_SIZE);
        const uint64_t start = r * region_size;
        const uint64_t left = data_size - start;
        const size_t length = left < region_size ? static_cast<size_t>(left) : region_size;
        read(start, region.get(), length);
        if (crc32_simd(region.get(), length) != decode(entry)) {
            return false;
        }
        // Holds only in the last region. For exactly 2 MiB of data that is region 1, so no entry
        // is needed for an empty region 2.
        if (length == left) {
            return true;
        }
    }
}

}  // namespace velmora::utils
