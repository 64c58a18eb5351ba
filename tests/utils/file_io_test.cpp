// The file code under injected system-call faults. The link wraps pread,
// pwrite, write and fsync (file_io.cmake); the wrappers change only calls on
// the descriptor under test and only while a fault is switched on.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "utils/exceptions.h"
#include "utils/file.h"

namespace {

enum call : unsigned { PREAD = 1, PWRITE = 2, WRITE = 4, FSYNC = 8 };

enum class fault { none, short_count, interrupt, zero, error };

struct fault_switch {
    int fd = -1;              // the only descriptor affected
    unsigned calls = 0;       // the calls affected, a mask of `call`
    fault kind = fault::none;
    int seen = 0;             // affected calls made so far
};

fault_switch active;

// Returns true with `result` set when the call is to be faked; `n` is cut
// down for short counts.
bool inject(call which, int fd, size_t& n, ssize_t& result) {
    if (active.kind == fault::none || fd != active.fd || (active.calls & which) == 0) {
        return false;
    }
    ++active.seen;
    switch (active.kind) {
        case fault::short_count:
            n = std::min<size_t>(n, 3);
            return false;
        case fault::interrupt:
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

ssize_t __real_pread(int fd, void* buf, size_t n, off_t offset);
ssize_t __real_pwrite(int fd, const void* buf, size_t n, off_t offset);
ssize_t __real_write(int fd, const void* buf, size_t n);
int __real_fsync(int fd);

ssize_t __wrap_pread(int fd, void* buf, size_t n, off_t offset) {
    ssize_t result = 0;
    return inject(PREAD, fd, n, result) ? result : __real_pread(fd, buf, n, offset);
}

ssize_t __wrap_pwrite(int fd, const void* buf, size_t n, off_t offset) {
    ssize_t result = 0;
    return inject(PWRITE, fd, n, result) ? result : __real_pwrite(fd, buf, n, offset);
}

ssize_t __wrap_write(int fd, const void* buf, size_t n) {
    ssize_t result = 0;
    return inject(WRITE, fd, n, result) ? result : __real_write(fd, buf, n);
}

int __wrap_fsync(int fd) {
    size_t n = 0;
    ssize_t result = 0;
    return inject(FSYNC, fd, n, result) ? static_cast<int>(result) : __real_fsync(fd);
}

}  // extern "C"

namespace {

using velmora::bytes_view;
using velmora::utils::file;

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
         EXPECT_EQ(f.read_as_bytes(990, 100), std::vector<std::byte>(bytes_view(CONTENT.substr(990))));
     }},
    {"sync", FSYNC, [](const file& f) { f.sync(); }},
};

class file_io_test : public ::testing::Test {
protected:
    void TearDown() override { active = {}; }

    // A new file holding CONTENT, so that each operation starts from the same state.
    void reset() {
        f = file::for_reading_and_writing(dir / std::to_string(++files));
        f.write(0, CONTENT.data(), CONTENT.size());
    }

    void switch_on(fault kind, call calls) { active = {f.native_fd(), static_cast<unsigned>(calls), kind, 0}; }

    velmora::test::temp_dir dir;
    int files = 0;
    file f;
};

// Short counts and interrupted calls are retried until everything is done.
TEST_F(file_io_test, short_counts_and_interruptions_are_retried) {
    for (fault kind : {fault::short_count, fault::interrupt}) {
        for (const auto& op : OPERATIONS) {
            if (kind == fault::short_count && op.uses == FSYNC) {
                continue;
            }
            reset();
            switch_on(kind, op.uses);
            EXPECT_NO_THROW(op.run(f)) << op.name;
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

}  // namespace
