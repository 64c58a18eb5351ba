/*
 * Checks the `file` class against real files: how its factories open, how reads and writes treat
 * offsets and the end of the file, who owns a descriptor and what a failure says. The fixture
 * gives each test its own `temp_dir` to work in. Stream helpers prepare and read files without the
 * class under test, so a mistake shared by its reads and writes can't hide. `system_error_text`
 * turns a thrown error into a string to compare.
 */
#include "utils/file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "utils/exceptions.h"

namespace {

using velmora::bytes_view;
using velmora::utils::file;

// Copies the bytes into a vector of its own. A `bytes_view` over the temporary result holds until
// the end of the statement, which covers the write it is passed to.
std::vector<std::byte> bytes_of(const std::string& text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return {p, p + text.size()};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the content is there for the next open.
void put_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With no throw the fixed text comes back and the comparison fails with a readable message; an
// exception of an unrelated type passes through to the test.
template <typename F>
std::string system_error_text(F&& f) {
    try {
        f();
    } catch (const errors::system_error& e) {
        return e.what();
    }
    return "no system_error";
}

class file_test : public ::testing::Test {
protected:
    velmora::test::temp_dir dir;
};

TEST_F(file_test, factories_open_with_their_semantics) {
    const auto path = dir / "f";

    // create: new files only, 0664 before the mask, write-only.
    {
        // The mask would clear bits from the requested mode, 0664 becoming 0644 under 022. It
        // belongs to the whole process, so it is put back straight after.
        const mode_t old_mask = ::umask(0);
        auto f = file::create(path);
        ::umask(old_mask);
        f.write(bytes_view(bytes_of("abcd")));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0664u);
        EXPECT_EQ(::fcntl(f.native_fd(), F_GETFL) & O_ACCMODE, O_WRONLY);
    }
    const std::string text = system_error_text([&] { file::create(path); });
    // `rfind` from position 0 can match only at the start, so this checks that the text begins
    // with the path.
    EXPECT_EQ(text.rfind(path.string() + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(std::strerror(EEXIST)), std::string::npos) << text;

    // for_reading_and_writing keeps the content; for_writing empties the file.
    EXPECT_EQ(file::for_reading_and_writing(path).read_as_string(), "abcd");
    file::for_writing(path);
    EXPECT_EQ(file::for_reading(path).size(), 0u);

    // Both writing factories create a missing file.
    file::for_writing(dir / "w");
    file::for_reading_and_writing(dir / "rw");
    EXPECT_TRUE(std::filesystem::exists(dir / "w"));
    EXPECT_TRUE(std::filesystem::exists(dir / "rw"));

    const std::string missing = system_error_text([&] { file::for_reading(dir / "missing"); });
    EXPECT_EQ(missing, (dir / "missing").string() + ": " + std::strerror(ENOENT));
}

TEST_F(file_test, descriptors_are_close_on_exec) {
    put_file(dir / "f", "x");
    for (const auto& f : {file::create(dir / "c"), file::for_reading(dir / "f"), file::for_writing(dir / "w"),
                          file::for_reading_and_writing(dir / "rw")}) {
        EXPECT_NE(::fcntl(f.native_fd(), F_GETFD) & FD_CLOEXEC, 0);
    }
}

TEST_F(file_test, reads_stop_at_the_end_of_the_file) {
    put_file(dir / "f", "abcd");
    put_file(dir / "empty", "");
    const auto f = file::for_reading(dir / "f");

    std::array<char, 10> buffer{};
    try {
        f.read(0, buffer.data(), 10);
        FAIL() << "read past the end succeeded";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "unexpected end of file");
    }
    // `read` must deliver the full count or throw, while `read_as_bytes` below returns what there
    // is. Three bytes from offset 1 just fit in the four.
    f.read(1, buffer.data(), 3);
    EXPECT_EQ(std::string(buffer.data(), 3), "bcd");

    struct case_t {
        uint64_t offset;
        size_t n;
        std::string expected;
    };
    // What comes back is the smaller of `n` and the bytes after `offset`: {2, 10} leaves 4 - 2 =
    // 2, and offsets 4 and 8 leave none. In the last case `offset + n` would wrap round, so a
    // bound taken from that sum would be wrong.
    const case_t cases[] = {
        {0, 10, "abcd"}, {0, 2, "ab"}, {2, 10, "cd"}, {4, 10, ""}, {8, 10, ""},
        // A length from a corrupt header must not be allocated.
        {0, SIZE_MAX, "abcd"},
        {UINT64_MAX, SIZE_MAX, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.read_as_bytes(c.offset, c.n), bytes_of(c.expected)) << c.offset << " " << c.n;
    }
    EXPECT_EQ(f.read_as_bytes(), bytes_of("abcd"));
    EXPECT_EQ(f.read_as_string(), "abcd");
    EXPECT_EQ(file::for_reading(dir / "empty").read_as_string(), "");
    EXPECT_TRUE(file::for_reading(dir / "empty").read_as_bytes().empty());
}

TEST_F(file_test, writes_at_the_position_and_at_offsets) {
    const auto path = dir / "f";
    {
        const auto f = file::for_reading_and_writing(path);
        f.write(bytes_view(bytes_of("hello")));
        f.write(" world", 6);
        f.write(0, bytes_view(bytes_of("J")));
        f.write(20, "!", 1);  // past the end: a hole of zeros
        f.write(bytes_view(bytes_of("?")));  // the position did not move with the offset writes
        f.seek(1);
        f.write("E", 1);
        f.sync();
        EXPECT_EQ(f.size(), 21u);
    }
    // The appends fill 0 to 10 and the '?' lands at 11, while 'J' and 'E' replace the first two
    // letters. With '!' at 20 the zeros run from 12 to 19, eight of them, and the size is 21.
    EXPECT_EQ(file_content(path), std::string("JEllo world?") + std::string(8, '\0') + "!");
}

TEST_F(file_test, trivially_copyable_values_round_trip) {
    // The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding on the usual ABIs, so the `memcmp`
    // below compares only values. Padding bytes could differ between equal headers.
    struct header {
        uint32_t count;
        uint16_t kind;
        uint16_t flags;
        uint64_t offset;
    };
    const header written{7, 2, 0x8001, 0x0102030405060708};
    const auto f = file::for_reading_and_writing(dir / "f");
    f.write(uint32_t{0xDDCCBBAA});
    f.write(written);
    header read_back{};
    f.read(4, read_back);
    EXPECT_EQ(std::memcmp(&read_back, &written, sizeof written), 0);
    uint32_t first = 0;
    f.read(0, first);
    EXPECT_EQ(first, 0xDDCCBBAAu);
    EXPECT_EQ(f.read_as_bytes(0, 1), std::vector<std::byte>{std::byte{0xAA}});  // little-endian
}

TEST_F(file_test, ownership_of_the_descriptor) {
    put_file(dir / "a", "a");
    put_file(dir / "b", "b");
    auto a = file::for_reading(dir / "a");
    auto b = file::for_reading(dir / "b");
    const int fd_a = a.native_fd();
    const int fd_b = b.native_fd();

    // Move assignment closes the descriptor it held.
    a = std::move(b);
    EXPECT_EQ(a.native_fd(), fd_b);
    EXPECT_EQ(b.native_fd(), -1);
    // A closed number makes `fcntl` fail with -1. The check relies on nothing having been opened
    // since, as a new file could take over the number.
    EXPECT_EQ(::fcntl(fd_a, F_GETFD), -1);
    EXPECT_EQ(a.read_as_string(), "b");

    file moved(std::move(a));
    EXPECT_EQ(a.native_fd(), -1);
    EXPECT_EQ(moved.read_as_string(), "b");

    moved.close();
    moved.close();
    EXPECT_EQ(moved.native_fd(), -1);
    EXPECT_EQ(::fcntl(fd_b, F_GETFD), -1);

    file none;
    EXPECT_EQ(none.native_fd(), -1);
}

TEST_F(file_test, failing_calls_throw_the_system_text) {
    put_file(dir / "f", "abcd");
    const auto reader = file::for_reading(dir / "f");
    const std::string ebadf = std::strerror(EBADF);
    EXPECT_EQ(system_error_text([&] { reader.write("x", 1); }), ebadf);
    EXPECT_EQ(system_error_text([&] { reader.write(0, "x", 1); }), ebadf);
    const auto writer = file::for_writing(dir / "w");
    // Gives the file 2 bytes, so `read_as_string` has something to fetch and must fail on the
    // write-only descriptor.
    writer.write("ab", 2);
    char c;
    EXPECT_EQ(system_error_text([&] { writer.read(0, &c, 1); }), ebadf);
    EXPECT_EQ(system_error_text([&] { writer.read_as_string(); }), ebadf);

    file closed;
    EXPECT_EQ(system_error_text([&] { closed.size(); }), ebadf);
    EXPECT_EQ(system_error_text([&] { closed.sync(); }), ebadf);
    EXPECT_EQ(system_error_text([&] { closed.seek(0); }), ebadf);
}

TEST_F(file_test, positional_io_from_several_threads) {
    constexpr size_t THREADS = 4;
    constexpr size_t CHUNK = 4096;
    const auto f = file::for_reading_and_writing(dir / "f");
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t) {
        // `t` is copied since the loop goes on changing it, while `f` is shared by reference. Each
        // thread keeps to its own 4096 bytes and passes offsets, so the threads don't compete for
        // a file position.
        threads.emplace_back([&, t] {
            const std::vector<std::byte> chunk(CHUNK, static_cast<std::byte>('a' + t));
            f.write(t * CHUNK, bytes_view(chunk));
            EXPECT_EQ(f.read_as_bytes(t * CHUNK, CHUNK), chunk);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(f.size(), THREADS * CHUNK);
}

TEST_F(file_test, sync_directory) {
    put_file(dir / "f", "x");
    EXPECT_NO_THROW(velmora::utils::sync_directory(dir.path()));
    const std::string missing = system_error_text([&] { velmora::utils::sync_directory(dir / "missing"); });
    EXPECT_EQ(missing, (dir / "missing").string() + ": " + std::strerror(ENOENT));
    // A plain file could be synced without error, so the call has to insist on a directory.
    const std::string not_dir = system_error_text([&] { velmora::utils::sync_directory(dir / "f"); });
    EXPECT_EQ(not_dir, (dir / "f").string() + ": " + std::strerror(ENOTDIR));
}

}  // namespace
