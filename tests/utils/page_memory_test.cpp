/*
 * Checks a singleton that maps, depopulates and unmaps whole memory pages. The tests cover the
 * page size itself, rounding, argument checks and failing system calls, with failures recognised
 * by their message text. Sizes are built from the page size read at run time, as it differs
 * between machines, and tests that map pages also unmap them.
 */
#include "utils/page_memory.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using velmora::utils::page_memory;

const page_memory& pm() { return page_memory::get_instance(); }

// Runs f and returns the text of the E it throws. A normal return gives a fixed marker, so a
// missing exception shows up as a text mismatch; an exception of another type passes through and
// fails the test.
template <typename E, typename F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "nothing thrown";
}

TEST(page_memory, page_size_is_the_systems) {
    EXPECT_EQ(pm().get_page_size(), static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(&page_memory::get_instance(), &pm());
}

TEST(page_memory, checked_page_size) {
    EXPECT_EQ(page_memory::checked_page_size(4096), 4096u);
    EXPECT_EQ(page_memory::checked_page_size(65536), 65536u);
    // 0 has no bit set and is easily let through by a bit trick such as n & (n - 1). 12288 is 3 *
    // 4096, a multiple of a page size but no power of 2.
    for (long bad : {0L, 3L, 4097L, 12288L}) {
        EXPECT_EQ(error_text<errors::fatal_error>([&] { page_memory::checked_page_size(bad); }),
                  "Page size must be a power of 2")
            << bad;
    }

    // -1 is how sysconf reports failure. errno is set by hand because the nested error must carry
    // its text.
    errno = EINVAL;
    try {
        page_memory::checked_page_size(-1);
        FAIL() << "nothing thrown";
    } catch (const errors::fatal_error& e) {
        EXPECT_STREQ(e.what(), "Cannot determine system page size");
        try {
            // Throws the cause attached to e; if there is none it simply returns and the next line
            // fails the test.
            std::rethrow_if_nested(e);
            FAIL() << "no nested exception";
        } catch (const errors::system_error& nested) {
            EXPECT_EQ(std::string(nested.what()), std::string("sysconf() failed: ") + std::strerror(EINVAL));
        }
    }
}

TEST(page_memory, round_size) {
    const size_t page = pm().get_page_size();
    const size_t max = std::numeric_limits<size_t>::max();
    struct case_t {
        size_t n;
        size_t rounded;
    };
    // With pages of 4096 bytes, 4095 gives 4096 and 4097 gives 8192. The last entry is the largest
    // multiple of the page size that size_t can hold, so it must round to itself.
    const case_t cases[] = {
        {0, 0}, {1, page}, {page - 1, page}, {page, page}, {page + 1, 2 * page}, {max - page + 1, max - page + 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pm().round_size(c.n), c.rounded) << c.n;
    }
    // From one byte past that largest multiple, rounding up would wrap around to 0.
    for (size_t n : {max - page + 2, max}) {
        EXPECT_EQ(error_text<errors::error>([&] { pm().round_size(n); }), "Size cannot be rounded to whole pages")
            << n;
    }
}

TEST(page_memory, allocate_depopulate_deallocate) {
    const size_t page = pm().get_page_size();
    std::byte* p = pm().allocate(2 * page);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
    // Fresh pages must read as zeros before the pattern is written, or the zeros after depopulate
    // would prove nothing.
    for (size_t i = 0; i < 2 * page; ++i) {
        ASSERT_EQ(p[i], std::byte{0}) << i;
    }
    std::memset(p, 0x5A, 2 * page);

    // Depopulated pages stay mapped and read as zeros again.
    pm().depopulate(p, page);
    EXPECT_EQ(p[0], std::byte{0});
    EXPECT_EQ(p[page - 1], std::byte{0});
    // The second page keeps its pattern, which shows that depopulate stayed within the size given.
    EXPECT_EQ(p[page], std::byte{0x5A});

    pm().deallocate(p, 2 * page);
}

TEST(page_memory, whole_pages_only) {
    const size_t page = pm().get_page_size();
    // A real mapping, so that each bad call on p differs from a valid one in a single argument. A
    // call wrongly accepted could unmap the page before the last deallocate.
    std::byte* p = pm().allocate(page);
    const std::string bad_size = "Size must be a multiple of the page size";
    const std::string bad_address = "Address must be a multiple of the page size";
    struct case_t {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const case_t cases[] = {
        {"allocate 0", [&] { pm().allocate(0); }, bad_size},
        {"allocate page + 1", [&] { pm().allocate(page + 1); }, bad_size},
        {"deallocate null", [&] { pm().deallocate(nullptr, page); }, bad_address},
        {"deallocate p + 1", [&] { pm().deallocate(p + 1, page); }, bad_address},
        {"deallocate size 0", [&] { pm().deallocate(p, 0); }, bad_size},
        {"deallocate size page - 1", [&] { pm().deallocate(p, page - 1); }, bad_size},
        {"depopulate null", [&] { pm().depopulate(nullptr, page); }, bad_address},
        {"depopulate p + 1", [&] { pm().depopulate(p + 1, page); }, bad_address},
        {"depopulate size 0", [&] { pm().depopulate(p, 0); }, bad_size},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text<errors::error>(c.call), c.message) << c.name;
    }
    pm().deallocate(p, page);
}

// The arguments here pass the page checks, so the errors come from the kernel: 2^62 and 2^63 are
// multiples of any smaller power of 2, and p stays aligned after it is unmapped.
TEST(page_memory, system_failures) {
    const size_t page = pm().get_page_size();
    // No mapping this large can exist.
    EXPECT_EQ(error_text<errors::error>([&] { pm().allocate(size_t{1} << 62); }), "mmap failed");

    // Unmapped pages cannot be advised.
    std::byte* p = pm().allocate(page);
    pm().deallocate(p, page);
    EXPECT_EQ(error_text<errors::system_error>([&] { pm().depopulate(p, page); }),
              std::string("madvise() failed: ") + std::strerror(ENOMEM));

    // An address above the user address space cannot be unmapped.
    auto* kernel_half = reinterpret_cast<std::byte*>(uintptr_t{1} << 63);
    EXPECT_EQ(error_text<errors::system_error>([&] { pm().deallocate(kernel_half, page); }),
              std::string("munmap() failed: ") + std::strerror(EINVAL));
}

}  // namespace
