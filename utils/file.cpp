#include "utils/file.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace velmora::utils {

namespace {

// Repeats a system call that a signal interrupted before it did anything.
template <typename Call>
auto retry_on_eintr(Call call) {
    for (;;) {
        auto result = call();
        // errno is looked at only after -1, because a successful call may leave an old value in
        // it.
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

// Writes all n bytes through put(bytes, count, done), done being the number
// already written. A call that writes nothing would be repeated for ever, so
// it is an error.
template <typename Put>
void write_all(const void* data, size_t n, Put put) {
    const auto* in = static_cast<const std::byte*>(data);
    size_t done = 0;
    while (done < n) {
        // After a short write the rest is offered again: with n = 100 and 60 written, the next
        // call gets in + 60, 40 and done = 60.
        const ssize_t written = retry_on_eintr([&] { return put(in + done, n - done, done); });
        if (written == -1) {
            throw errors::system_error();
        }
        if (written == 0) {
            throw errors::error("write made no progress");
        }
        done += static_cast<size_t>(written);
    }
}

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor now owned here.
file::file(file&& other) noexcept : fd(other.fd) { other.fd = -1; }

file& file::operator=(file&& other) noexcept {
    // Without this test a self-move would close the descriptor and end with -1.
    if (this != &other) {
        close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

file::~file() { close(); }

file file::open(const std::filesystem::path& path, int flags) {
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec; the mode counts
    // only when the call creates a file.
    const int result = retry_on_eintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, CREATE_MODE); });
    if (result == -1) {
        throw errors::system_error(path.string());
    }
    return file(result);
}

// O_EXCL makes this fail when the path already exists.
file file::create(const std::filesystem::path& path) { return open(path, O_CREAT | O_EXCL | O_WRONLY); }

file file::for_reading(const std::filesystem::path& path) { return open(path, O_RDONLY); }

file file::for_writing(const std::filesystem::path& path) { return open(path, O_CREAT | O_TRUNC | O_WRONLY); }

// Without O_TRUNC, existing contents are kept, unlike in for_writing.
file file::for_reading_and_writing(const std::filesystem::path& path) { return open(path, O_CREAT | O_RDWR); }

void file::close() {
    if (fd != -1) {
        // Not retried: on Linux the descriptor is gone even when close reports
        // EINTR, and a retry could close a descriptor another thread just got.
        ::close(fd);
        // Makes a later close, such as the destructor's, do nothing.
        fd = -1;
    }
}

uint64_t file::size() const {
    struct stat st {};
    if (retry_on_eintr([&] { return ::fstat(fd, &st); }) == -1) {
        throw errors::system_error();
    }
    return static_cast<uint64_t>(st.st_size);
}

void file::sync() const {
    failpoint::check("file.sync");
    if (retry_on_eintr([&] { return ::fsync(fd); }) == -1) {
        throw errors::system_error();
    }
}

void file::seek(uint64_t offset) const {
    if (retry_on_eintr([&] { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET); }) == -1) {
        throw errors::system_error();
    }
}

uint64_t file::position() const {
    const off_t result = retry_on_eintr([&] { return ::lseek(fd, 0, SEEK_CUR); });
    if (result == -1) {
        throw errors::system_error();
    }
    return static_cast<uint64_t>(result);
}

size_t file::read_some(uint64_t offset, void* buffer, size_t n) const {
    auto* out = static_cast<std::byte*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = retry_on_eintr(
            [&] { return ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done)); });
        if (got == -1) {
            throw errors::system_error();
        }
        // Zero means end of file: the caller gets a short count, not an error.
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

std::string file::read_as_string() const {
    std::string result(size(), '\0');
    // Drops the unread tail if the file shrank after size() was taken.
    result.resize(read_some(0, result.data(), result.size()));
    return result;
}

std::vector<std::byte> file::read_as_bytes() const { return read_as_bytes(0, size()); }

std::vector<std::byte> file::read_as_bytes(uint64_t offset, size_t n) const {
    // Never allocate more than the file holds: n may come from a corrupt header.
    const uint64_t file_size = size();
    // Comparing first keeps the unsigned subtraction from wrapping: in a 100-byte file, offset 150
    // leaves 0 and offset 90 leaves 10, so n = 64 allocates 10 bytes.
    const uint64_t available = offset < file_size ? file_size - offset : 0;
    std::vector<std::byte> result(static_cast<size_t>(available < n ? available : n));
    result.resize(read_some(offset, result.data(), result.size()));
    return result;
}

void file::read(uint64_t offset, void* buffer, size_t n) const {
    // A short read throws here, though buffer may already hold the bytes that were read.
    if (read_some(offset, buffer, n) != n) {
        throw errors::error("unexpected end of file");
    }
}

void file::write(const void* data, size_t n) const {
    failpoint::check("file.write");
    write_all(data, n, [this](const std::byte* p, size_t count, size_t) { return ::write(fd, p, count); });
}

void file::write(uint64_t offset, const void* data, size_t n) const {
    failpoint::check("file.write");
    write_all(data, n, [this, offset](const std::byte* p, size_t count, size_t done) {
        return ::pwrite(fd, p, count, static_cast<off_t>(offset + done));
    });
}

void sync_directory(const std::filesystem::path& path) {
    failpoint::check("directory.sync");
    const int fd = retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd == -1) {
        throw errors::system_error(path.string());
    }
    const int result = retry_on_eintr([&] { return ::fsync(fd); });
    const std::error_code ec(errno, std::system_category());
    ::close(fd);
    if (result == -1) {
        throw errors::system_error(ec, path.string());
    }
}

namespace {

// The directories a path passes through, from the top down, each in its
// lexically normal absolute form: "." and a trailing separator name no level,
// and a level that ".." leaves is still one, since the path names a directory
// only once it exists. So "a/b/.." passes through "a" and "a/b".
std::vector<std::filesystem::path> levels_of(const std::filesystem::path& absolute) {
    std::vector<std::filesystem::path> levels;
    std::filesystem::path level = absolute.root_path();
    for (const std::filesystem::path& part : absolute.relative_path()) {
        if (part == "..") {
            level = level.parent_path();
        } else if (!part.empty() && part != ".") {
            level /= part;
            levels.push_back(level);
        }
    }
    return levels;
}

// Syncs the directory that holds `level`; the root is in none.
void sync_in_parent(const std::filesystem::path& level) {
    if (level.has_relative_path()) {
        sync_directory(level.parent_path());
    }
}

}  // namespace

void create_directories_durably(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        throw errors::system_error(ec, path.string());
    }
    const std::vector<fs::path> levels = levels_of(absolute);
    auto first_missing = levels.begin();
    for (; first_missing != levels.end(); ++first_missing) {
        const fs::file_status status = fs::status(*first_missing, ec);
        if (status.type() == fs::file_type::not_found) {
            break;
        }
        if (status.type() != fs::file_type::directory) {
            throw errors::system_error(ec ? ec : std::make_error_code(std::errc::file_exists),
                                       first_missing->string());
        }
    }
    // The deepest level there may not be synced yet by its maker: another
    // thread between its mkdir and that sync, or a process that died in between.
    if (first_missing == levels.end()) {
        const fs::path target = absolute.lexically_normal();
        sync_in_parent(target.has_filename() ? target : target.parent_path());
        return;
    }
    sync_in_parent(first_missing->parent_path());
    std::vector<fs::path> made;
    try {
        for (auto level = first_missing; level != levels.end(); ++level) {
            if (retry_on_eintr([&] { return ::mkdir(level->c_str(), 0777); }) == 0) {
                made.push_back(*level);
            } else {
                const std::error_code error(errno, std::system_category());
                std::error_code ignored;
                // Made meanwhile by another thread, whose sync may still be to
                // come, or a level the path comes back down to after a "..".
                if (error.value() != EEXIST || !fs::is_directory(*level, ignored)) {
                    throw errors::system_error(error, level->string());
                }
            }
            sync_directory(level->parent_path());
        }
    } catch (...) {
        for (auto level = made.rbegin(); level != made.rend(); ++level) {
            ::rmdir(level->c_str());
        }
        throw;
    }
}

}  // namespace velmora::utils
