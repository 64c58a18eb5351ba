// The file code under injected system-call faults. The link wraps open, fstat,
// lseek, pread, pwrite, write and fsync (file_io.cmake); the wrappers change
// only calls on the descriptor or path under test and only while a fault is
// switched on.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "utils/exceptions.h"
#include "utils/file.h"

namespace {

enum call : unsigned { PREAD = 1, PWRITE = 2, WRITE = 4, FSYNC = 8, OPEN = 16, FSTAT = 32, LSEEK = 64 };

enum class fault { none, short_count, interrupt, zero, error };

// Tests fill this in by position, as in `{-1, OPEN, fault::interrupt, 0, path}`, so a reordered
// field would break them. Assigning `{}` restores the defaults, which match no descriptor, path or
// call.
struct fault_switch {
    int fd = -1;              // the only descriptor affected
    unsigned calls = 0;       // the calls affected, a mask of `call`
    fault kind = fault::none;
    int seen = 0;             // affected calls made so far
    std::string path;         // opens of this path are affected, and their descriptor becomes `fd`
};

fault_switch active;

// -1 is the idle value of `active.fd`; without the first test, a call on a closed descriptor would
// count as watched while nothing is.
bool watched_fd(int fd) { return fd != -1 && fd == active.fd; }

bool watched_path(const char* path) { return !active.path.empty() && active.path == path; }

// Returns true with `result` set when the call is to be faked; `n` is cut
// down for short counts. `watched`: the call is on the descriptor or path under test.
bool inject(call which, bool watched, size_t& n, ssize_t& result) {
    if (active.kind == fault::none || !watched || (active.calls & which) == 0) {
        return false;
    }
    // Counted before the kind is looked at, so calls let through to the system count as well as
    // faked ones; the tests read retries off this number.
    ++active.seen;
    switch (active.kind) {
        case fault::short_count:
            // The real call still runs, on 3 bytes at most, so the data stays genuine. Moving 1000
            // bytes this way takes at least 334 calls: 333 of 3 bytes and one for the last byte.
            n = std::min<size_t>(n, 3);
            return false;
        case fault::interrupt:
            // Odd calls fail and even ones go through, so a single call needs exactly one retry
            // and ends with `seen` at 2.
            if (active.seen % 2 == 1) {
                errno = EINTR;
                result = -1;
                return true;
            }
            return false;
        case fault::zero:
            result = 0;
            return true;
        case fault::error:
            errno = EIO;
            result = -1;
            return true;
        case fault::none:
            break;
    }
    return false;
}

}  // namespace

extern "C" {

// The linker's wrap option sends calls of `pread` to `__wrap_pread` and resolves `__real_pread` to
// the system's function. C linkage keeps the names unmangled, which that matching needs.
ssize_t __real_pread(int fd, void* buf, size_t n, off_t offset);
ssize_t __real_pwrite(int fd, const void* buf, size_t n, off_t offset);
ssize_t __real_write(int fd, const void* buf, size_t n);
int __real_fsync(int fd);
int __real_open(const char* path, int flags, ...);
int __real_fstat(int fd, struct stat* st);
off_t __real_lseek(int fd, off_t offset, int whence);

ssize_t __wrap_pread(int fd, void* buf, size_t n, off_t offset) {
    ssize_t result = 0;
    // `inject` takes `n` by reference and runs before the real call is evaluated, so a shortened
    // count is what the system sees.
    return inject(PREAD, watched_fd(fd), n, result) ? result : __real_pread(fd, buf, n, offset);
}

ssize_t __wrap_pwrite(int fd, const void* buf, size_t n, off_t offset) {
    ssize_t result = 0;
    return inject(PWRITE, watched_fd(fd), n, result) ? result : __real_pwrite(fd, buf, n, offset);
}

ssize_t __wrap_write(int fd, const void* buf, size_t n) {
    ssize_t result = 0;
    return inject(WRITE, watched_fd(fd), n, result) ? result : __real_write(fd, buf, n);
}

int __wrap_fsync(int fd) {
    size_t n = 0;
    ssize_t result = 0;
    return inject(FSYNC, watched_fd(fd), n, result) ? static_cast<int>(result) : __real_fsync(fd);
}

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // A mode argument is passed only with O_CREAT, and fetching one that isn't there is undefined
    // behaviour. Without the flag the 0 passed on is ignored.
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    size_t n = 0;
    ssize_t result = 0;
    if (inject(OPEN, watched_path(path), n, result)) {
        return static_cast<int>(result);
    }
    const int fd = __real_open(path, flags, mode);
    // Done only after a real open succeeded: a faked failure leaves `active.fd` alone, and the
    // retry that gets through sets it.
    if (fd != -1 && watched_path(path)) {
        active.fd = fd;
    }
    return fd;
}

int __wrap_fstat(int fd, struct stat* st) {
    size_t n = 0;
    ssize_t result = 0;
    return inject(FSTAT, watched_fd(fd), n, result) ? static_cast<int>(result) : __real_fstat(fd, st);
}

off_t __wrap_lseek(int fd, off_t offset, int whence) {
    size_t n = 0;
    ssize_t result = 0;
    return inject(LSEEK, watched_fd(fd), n, result) ? static_cast<off_t>(result) : __real_lseek(fd, offset, whence);
}

}  // extern "C"

namespace {

using velmora::bytes_view;
using velmora::utils::file;

// The letters repeat every 26 bytes, so data shifted by, say, 3 bytes doesn't compare equal.
// Offset 9 holds 'j', 10 'k' and 11 'l'; offset 990 holds 'c', as 990 = 38 * 26 + 2.
const std::string CONTENT = [] {
    std::string s(1000, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<char>('a' + i % 26);
    }
    return s;
}();

// One operation of the file code and the system call it makes.
struct operation {
    const char* name;
    // Only this call is faulted. Other calls made by `run` go through untouched, such as the fstat
    // behind `size()` after a write.
    call uses;
    std::function<void(const file&)> run;  // throws or checks its own result
};

const operation OPERATIONS[] = {
    {"write at the position", WRITE,
     [](const file& f) {
         f.seek(0);
         f.write(CONTENT.data(), CONTENT.size());
         EXPECT_EQ(f.size(), CONTENT.size());
     }},
    {"write at an offset", PWRITE,
     [](const file& f) {
         f.write(100, CONTENT.data(), CONTENT.size());
         EXPECT_EQ(f.read_as_bytes(100, CONTENT.size()), std::vector<std::byte>(bytes_view(CONTENT)));
     }},
    {"read", PREAD,
     [](const file& f) {
         std::string buffer(CONTENT.size() - 10, '\0');
         f.read(10, buffer.data(), buffer.size());
         EXPECT_EQ(buffer, CONTENT.substr(10));
     }},
    {"read_as_string", PREAD, [](const file& f) { EXPECT_EQ(f.read_as_string(), CONTENT); }},
    {"read_as_bytes", PREAD,
     [](const file& f) { EXPECT_EQ(f.read_as_bytes(), std::vector<std::byte>(bytes_view(CONTENT))); }},
    {"read_as_bytes at an offset", PREAD,
     [](const file& f) {
         // Asks for 100 bytes where 10 are left, so the end of the file has to stop the retries
         // too.
         EXPECT_EQ(f.read_as_bytes(990, 100), std::vector<std::byte>(bytes_view(CONTENT.substr(990))));
     }},
    {"sync", FSYNC, [](const file& f) { f.sync(); }},
    {"size", FSTAT, [](const file& f) { EXPECT_EQ(f.size(), CONTENT.size()); }},
    {"seek", LSEEK,
     [](const file& f) {
         // The X replaces the 'k' at offset 10 only if the seek took effect; a lost seek would put
         // it at offset 0.
         f.seek(10);
         f.write("X", 1);
         EXPECT_EQ(f.read_as_bytes(9, 3), std::vector<std::byte>(bytes_view(std::string("jXl"))));
     }},
};

class file_io_test : public ::testing::Test {
protected:
    // `active` is global, so a fault left on by one test could hit the next, whose files may get
    // the same descriptor number.
    void TearDown() override { active = {}; }

    // A new file holding CONTENT, so that each operation starts from the same state.
    void reset() {
        // The new file is opened before the assignment closes the old one, so the two descriptors
        // differ. A fault still set for the old one therefore can't disturb the write below.
        f = file::for_reading_and_writing(dir / std::to_string(++files));
        f.write(0, CONTENT.data(), CONTENT.size());
    }

    // Call after `reset`, as it takes the descriptor `f` holds at that moment. The empty path
    // leaves opens alone.
    void switch_on(fault kind, call calls) { active = {f.native_fd(), static_cast<unsigned>(calls), kind, 0, {}}; }

    velmora::test::temp_dir dir;
    int files = 0;
    file f;
};

// Short counts and interrupted calls are retried until everything is done.
TEST_F(file_io_test, short_counts_and_interruptions_are_retried) {
    for (fault kind : {fault::short_count, fault::interrupt}) {
        for (const auto& op : OPERATIONS) {
            // These calls move no bytes, so a short count changes nothing: they would run once and
            // the check for two calls would fail.
            if (kind == fault::short_count && (op.uses & (FSYNC | FSTAT | LSEEK)) != 0) {
                continue;
            }
            reset();
            switch_on(kind, op.uses);
            EXPECT_NO_THROW(op.run(f)) << op.name;
            // An interrupted call shows as the failure plus its retry, so 2 is the least. It must
            // be read before `active` is cleared.
            EXPECT_GE(active.seen, 2) << op.name << ": the fault was not reached";
            active = {};
        }
    }
}

TEST_F(file_io_test, errors_throw_the_system_error) {
    for (const auto& op : OPERATIONS) {
        reset();
        switch_on(fault::error, op.uses);
        try {
            op.run(f);
            ADD_FAILURE() << op.name << ": no exception";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO) << op.name;
            EXPECT_STREQ(e.what(), std::strerror(EIO)) << op.name;
        }
        EXPECT_EQ(active.seen, 1) << op.name << ": an error was retried";
    }
}

// A write that makes no progress would otherwise loop for ever.
TEST_F(file_io_test, a_write_without_progress_is_an_error) {
    for (const auto& op : OPERATIONS) {
        // For the other operations zero is an ordinary result: the end of the file for a read,
        // success for fsync or fstat.
        if (op.uses != WRITE && op.uses != PWRITE) {
            continue;
        }
        reset();
        switch_on(fault::zero, op.uses);
        try {
            op.run(f);
            ADD_FAILURE() << op.name << ": no exception";
        } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), "write made no progress") << op.name;
        }
        EXPECT_EQ(active.seen, 1) << op.name;
    }
}

// Opens are watched by path; the descriptor an open returns is then watched
// too, which is how the fsync of sync_directory is reached.
TEST_F(file_io_test, opens_and_directory_syncs_retry_interruptions) {
    const std::filesystem::path path = dir / "opened";
    // The order matters: all four use one path, `create` needs it to be missing and `for_reading`
    // needs it to exist.
    for (auto factory : {&file::create, &file::for_writing, &file::for_reading_and_writing, &file::for_reading}) {
        active = {-1, OPEN, fault::interrupt, 0, path.string()};
        const file opened = factory(path);
        EXPECT_NE(opened.native_fd(), -1);
        EXPECT_EQ(active.seen, 2);
        active = {};
    }
    for (call calls : {OPEN, FSYNC}) {
        // With FSYNC in the mask the open isn't faulted or counted, though it still records the
        // descriptor. Both passes thus end at 2, one failure and one retry.
        active = {-1, static_cast<unsigned>(calls), fault::interrupt, 0, dir.path().string()};
        EXPECT_NO_THROW(velmora::utils::sync_directory(dir.path())) << calls;
        EXPECT_EQ(active.seen, 2) << calls;
        active = {};
    }
}

TEST_F(file_io_test, failed_opens_and_directory_syncs_name_the_path) {
    const std::filesystem::path path = dir / "opened";
    const std::string eio = std::strerror(EIO);
    struct case_t {
        std::filesystem::path path;
        call calls;
        std::function<void()> run;
    };
    const case_t cases[] = {
        {path, OPEN, [&] { file::for_writing(path); }},
        {dir.path(), OPEN, [&] { velmora::utils::sync_directory(dir.path()); }},
        {dir.path(), FSYNC, [&] { velmora::utils::sync_directory(dir.path()); }},
    };
    // The third case fails in fsync, which knows only a descriptor, yet its error must still carry
    // the path.
    for (const auto& c : cases) {
        active = {-1, static_cast<unsigned>(c.calls), fault::error, 0, c.path.string()};
        try {
            c.run();
            ADD_FAILURE() << c.path << ": no exception";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(e.what(), c.path.string() + ": " + eio);
        }
        EXPECT_EQ(active.seen, 1) << c.path << ": an error was retried";
        active = {};
    }
}

}  // namespace
