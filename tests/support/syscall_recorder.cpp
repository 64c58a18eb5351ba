#include "tests/support/syscall_recorder.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace syscall_recorder {

namespace {

struct fault {
    call what;
    std::filesystem::path path;
    // Counts from 1: with 2, the first matching call runs, the second fails and later ones run
    // again.
    int nth;
    int error;
    int seen = 0;
};

struct recorder_state {
    std::mutex mutex;
    bool recording = false;
    std::string root;  // canonical, without a trailing slash
    std::vector<event> events;
    std::optional<fault> pending;
};

// A function-local static is built on first use, so a wrapped call made during static
// initialisation still finds it ready.
recorder_state& state() {
    static recorder_state s;
    return s;
}

// The slash test keeps siblings out: root /tmp/a accepts /tmp/a/x but not /tmp/ab.
bool under_root(const recorder_state& s, const std::string& path) {
    return path == s.root || (path.size() > s.root.size() && path.compare(0, s.root.size(), s.root) == 0 &&
                              path[s.root.size()] == '/');
}

// readlink adds no terminating zero, so the length comes from n. A failure gives an empty string,
// which under_root() rejects.
std::string path_of_fd(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer));
    return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// Records the call when it is on a file under the root; returns the errno to
// fake instead of running it, or 0 to run it.
int record(call what, const std::string& path, const std::string& to, unsigned long long size) {
    recorder_state& s = state();
    const std::lock_guard lock(s.mutex);
    // Checked again under the lock, because stop() may have run since the caller's is_recording().
    if (!s.recording || !under_root(s, path)) {
        return 0;
    }
    int error = 0;
    // The order matters: `seen` grows only when both the call and the path match.
    if (s.pending && s.pending->what == what && s.pending->path == path && ++s.pending->seen == s.pending->nth) {
        error = s.pending->error;
    }
    // Added before the real call runs, so `error` holds a faked errno only, not a real failure.
    s.events.push_back({what, path, to, size, error});
    return error;
}

unsigned long long size_of_fd(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

// Made absolute first: weakly_canonical leaves a relative path of one missing
// level ("t") relative, which would hide a call made in the working directory.
std::string absolute_path(const char* path) {
    std::error_code ec;
    const std::filesystem::path result = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::string(path) : result.string();
}

bool is_recording() {
    recorder_state& s = state();
    const std::lock_guard lock(s.mutex);
    return s.recording;
}

// Runs the real call unless record() asks for a fault.
template <typename Real>
auto run(call what, int fd, Real real) -> decltype(real()) {
    // Returns before any descriptor lookup, so calls outside a recording cost only the lock.
    if (!is_recording()) {
        return real();
    }
    // The path is read before the real call, since a closed descriptor no longer has a link to
    // read.
    const int error = record(what, path_of_fd(fd), {}, what == call::fsync ? size_of_fd(fd) : 0);
    if (error != 0) {
        // Looks like a failed system call to the caller. The real one is skipped, so a faked close
        // leaves the descriptor open.
        errno = error;
        return -1;
    }
    return real();
}

// Records a call on the path that path_of() gives, when it is under the root,
// and runs it unless record() asks for a fault.
template <typename PathOf, typename Real>
int run_on_path(call what, PathOf path_of, Real real) {
    if (is_recording()) {
        const int error = record(what, path_of(), {}, 0);
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return real();
}

}  // namespace

void start(const std::filesystem::path& root) {
    // Descriptor links show resolved paths, so the root is resolved too. This throws for a missing
    // directory before any state changes.
    const std::string canonical = std::filesystem::canonical(root).string();
    recorder_state& s = state();
    const std::lock_guard lock(s.mutex);
    s.root = canonical;
    s.events.clear();
    s.pending.reset();
    s.recording = true;
}

std::vector<event> stop() {
    recorder_state& s = state();
    const std::lock_guard lock(s.mutex);
    s.recording = false;
    s.pending.reset();
    return std::move(s.events);
}

void fail(call what, const std::filesystem::path& path, int nth, int error) {
    const std::string canonical = std::filesystem::weakly_canonical(path).string();
    recorder_state& s = state();
    const std::lock_guard lock(s.mutex);
    // Replaces an earlier fault and starts its count at zero.
    s.pending = fault{what, canonical, nth, error};
}

const char* name(call what) {
    static const char* const NAMES[] = {"write", "fsync", "close", "rename", "mkdir", "remove"};
    return NAMES[static_cast<int>(what)];
}

std::string to_string(const event& e) {
    std::string text = std::string(name(e.what)) + " " + e.path.string();
    if (e.what == call::rename) {
        text += " -> " + e.to.string();
    }
    if (e.what == call::fsync) {
        text += " size " + std::to_string(e.size);
    }
    if (e.error != 0) {
        text += " failed with " + std::to_string(e.error);
    }
    return text;
}

}  // namespace syscall_recorder

using syscall_recorder::call;

extern "C" {

// With the linker's --wrap option, calls to write go to __wrap_write, and __real_write names the
// original.
ssize_t __real_write(int fd, const void* buf, size_t n);
ssize_t __real_pwrite(int fd, const void* buf, size_t n, off_t offset);
int __real_fsync(int fd);
int __real_close(int fd);

ssize_t __wrap_write(int fd, const void* buf, size_t n) {
    return syscall_recorder::run(call::write, fd, [&] { return __real_write(fd, buf, n); });
}

// Recorded as a write, so pwrite and write share one count towards a fault's nth.
ssize_t __wrap_pwrite(int fd, const void* buf, size_t n, off_t offset) {
    return syscall_recorder::run(call::write, fd, [&] { return __real_pwrite(fd, buf, n, offset); });
}

int __wrap_fsync(int fd) {
    return syscall_recorder::run(call::fsync, fd, [&] { return __real_fsync(fd); });
}

int __wrap_close(int fd) {
    return syscall_recorder::run(call::close, fd, [&] { return __real_close(fd); });
}

// std::filesystem::rename calls ::rename from inside libstdc++.so, which a
// --wrap of this program cannot reach; a definition in the program takes the
// place of the C library's for every caller.
int rename(const char* from, const char* to) noexcept {
    using rename_fn = int (*)(const char*, const char*);
    // RTLD_NEXT finds the definition after this one; calling ::rename here would recurse.
    static const auto real = reinterpret_cast<rename_fn>(::dlsym(RTLD_NEXT, "rename"));
    if (syscall_recorder::is_recording()) {
        // The source path alone decides whether the call is recorded or failed; the target is only
        // stored in the event.
        const int error = syscall_recorder::record(call::rename, syscall_recorder::absolute_path(from),
                                                   syscall_recorder::absolute_path(to), 0);
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return real(from, to);
}

// The calls by which libstdc++ makes and removes directories and files, taken
// over the same way.
int mkdir(const char* path, mode_t mode) noexcept {
    using mkdir_fn = int (*)(const char*, mode_t);
    static const auto real = reinterpret_cast<mkdir_fn>(::dlsym(RTLD_NEXT, "mkdir"));
    return syscall_recorder::run_on_path(
        call::mkdir, [&] { return syscall_recorder::absolute_path(path); }, [&] { return real(path, mode); });
}

int remove(const char* path) noexcept {
    using remove_fn = int (*)(const char*);
    static const auto real = reinterpret_cast<remove_fn>(::dlsym(RTLD_NEXT, "remove"));
    return syscall_recorder::run_on_path(
        call::remove, [&] { return syscall_recorder::absolute_path(path); }, [&] { return real(path); });
}

int unlinkat(int dirfd, const char* path, int flags) noexcept {
    using unlinkat_fn = int (*)(int, const char*, int);
    static const auto real = reinterpret_cast<unlinkat_fn>(::dlsym(RTLD_NEXT, "unlinkat"));
    const auto full = [&] {
        return dirfd == AT_FDCWD || path[0] == '/'
                   ? syscall_recorder::absolute_path(path)
                   : (std::filesystem::path(syscall_recorder::path_of_fd(dirfd)) / path).string();
    };
    return syscall_recorder::run_on_path(call::remove, full, [&] { return real(dirfd, path, flags); });
}

}  // extern "C"
