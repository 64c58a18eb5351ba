// velmora::utils::file: the one owner of a POSIX file descriptor, and the only
// code that calls the file system calls. Every failing call throws; reads and
// writes loop over short counts and interrupted calls, so a partial transfer
// is never reported as done. Invariant: `fd` is an open descriptor or -1.
// Thread safety: positional reads and writes may run concurrently on one
// object; `seek`, `write` at the current position and `close` may not.
// Writes and syncs pass the failpoints "file.write", "file.sync" and
// "directory.sync" (utils/failpoint.h) before they call the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "corvane/common/bytes_view.h"

namespace velmora::utils {

class file {
public:
    // Permission bits of created files, before the process's file-creation mask.
    static constexpr unsigned CREATE_MODE = 0664;

    file() = default;
    file(file&& other) noexcept;
    file& operator=(file&& other) noexcept;
    file(const file&) = delete;
    file& operator=(const file&) = delete;
    ~file();

    // A new file, write-only; fails if the path exists.
    static file create(const std::filesystem::path& path);
    // An existing file, read-only.
    static file for_reading(const std::filesystem::path& path);
    // Write-only from empty, created when missing.
    static file for_writing(const std::filesystem::path& path);
    // Read-write with the content kept, created when missing.
    static file for_reading_and_writing(const std::filesystem::path& path);

    // Closes the descriptor if one is held; a failed close is not reported.
    void close();
    int native_fd() const { return fd; }

    uint64_t size() const;
    void sync() const;
    void seek(uint64_t offset) const;

    // The whole file, shorter if it shrinks while being read.
    std::string read_as_string() const;
    std::vector<std::byte> read_as_bytes() const;
    // Up to n bytes from offset; fewer where the file ends first.
    std::vector<std::byte> read_as_bytes(uint64_t offset, size_t n) const;
    // Exactly n bytes from offset; an earlier end of file is an error.
    void read(uint64_t offset, void* buffer, size_t n) const;

    // A structure stored in its in-memory (little-endian) layout.
    template <typename T>
        requires std::is_trivially_copyable_v<T> && (!std::is_pointer_v<T>)
    void read(uint64_t offset, T& value) const {
        read(offset, &value, sizeof(T));
    }

    // All n bytes at the current position.
    void write(const void* data, size_t n) const;
    void write(bytes_view data) const { write(data.data(), data.size()); }
    // All n bytes at offset; the current position is unchanged.
    void write(uint64_t offset, const void* data, size_t n) const;
    void write(uint64_t offset, bytes_view data) const { write(offset, data.data(), data.size()); }

    template <typename T>
        requires std::is_trivially_copyable_v<T> && (!std::is_pointer_v<T>)
    void write(const T& value) const {
        write(static_cast<const void*>(&value), sizeof(T));
    }

protected:
    // Opens with O_CLOEXEC added to `flags`; a failure names the path.
    static file open(const std::filesystem::path& path, int flags);
    // The shared file position.
    uint64_t position() const;

private:
    explicit file(int fd) : fd(fd) {}

    // Reads up to n bytes at offset; returns how many arrived before the end.
    size_t read_some(uint64_t offset, void* buffer, size_t n) const;

    int fd = -1;  // the descriptor held, or -1
};

// Makes a directory's entries durable (a created or renamed file in it): open
// it read-only, fsync, close. A failure is a system error naming the path.
void sync_directory(const std::filesystem::path& path);

// Creates a directory and each missing parent, from the top down, fsyncing
// each new one's parent before making the next, so that every level made is
// durable in its parent (the deepest last) when this returns. The levels are
// those of the path's absolute form, each lexically normal: "." and a trailing
// separator name none, and ".." goes up one, the levels it leaves made all the
// same (the path resolves only through them); so a relative path syncs the
// current directory, and "a/b/", "a/b/." and "a/b/.." never sync a level into
// itself. Levels that exist are left as they are, but the deepest of them is
// synced in its parent too, since whoever made it (another thread, a process
// that died) may not have done so yet. A failure is a system error naming the
// level; the levels this call made are then removed again, so that a retry
// makes and syncs them anew. The syncs pass the failpoint "directory.sync".
void create_directories_durably(const std::filesystem::path& path);

}  // namespace velmora::utils
