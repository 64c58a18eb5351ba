/*
 * Wraps mmap, munmap and madvise behind checks that addresses and sizes are whole pages. The page
 * size is read once, when the single instance is built, and the checks and the rounding use it as
 * a bit mask. Callers pass a byte count through round_size first, then allocate, and hand the same
 * units back.
 */
#include "utils/page_memory.h"

#include <cstdint>
#include <exception>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

#include "utils/exceptions.h"

namespace velmora::utils {

page_memory& page_memory::get_instance() {
    static page_memory pm;
    return pm;
}

page_memory::page_memory() : page_size(checked_page_size(::sysconf(_SC_PAGESIZE))) {}

size_t page_memory::checked_page_size(long sysconf_result) {
    if (sysconf_result == -1) {
        try {
            throw errors::system_error("sysconf() failed");
        } catch (const errors::system_error&) {
            // Thrown inside the handler so that the system_error is the current exception and
            // travels nested in the fatal one.
            std::throw_with_nested(errors::fatal_error("Cannot determine system page size"));
        }
    }
    const auto size = static_cast<size_t>(sysconf_result);
    // A power of two has a single bit set; the page_size - 1 masks rely on it.
    if (size == 0 || (size & (size - 1)) != 0) {
        throw errors::fatal_error("Page size must be a power of 2");
    }
    return size;
}

size_t page_memory::round_size(size_t n) const {
    // Without this test the addition below could wrap around to a tiny size.
    if (n > std::numeric_limits<size_t>::max() - (page_size - 1)) {
        throw errors::error("Size cannot be rounded to whole pages");
    }
    // With 4096-byte pages 5000 becomes 8192; 0 stays 0, which allocate then refuses.
    return (n + page_size - 1) & ~(page_size - 1);
}

void page_memory::check_size(size_t size) const {
    if (size == 0 || (size & (page_size - 1)) != 0) {
        throw errors::error("Size must be a multiple of the page size");
    }
}

void page_memory::check_range(const std::byte* address, size_t size) const {
    if (address == nullptr || (reinterpret_cast<uintptr_t>(address) & (page_size - 1)) != 0) {
        throw errors::error("Address must be a multiple of the page size");
    }
    check_size(size);
}

std::byte* page_memory::allocate(size_t size) const {
    check_size(size);
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        throw errors::error("mmap failed");
    }
    return static_cast<std::byte*>(address);
}

void page_memory::deallocate(std::byte* address, size_t size) const {
    check_range(address, size);
    if (::munmap(address, size) != 0) {
        throw errors::system_error("munmap() failed");
    }
}

void page_memory::depopulate(std::byte* address, size_t size) const {
    check_range(address, size);
    if (::madvise(address, size, MADV_DONTNEED) != 0) {
        throw errors::system_error("madvise() failed");
    }
}

}  // namespace velmora::utils
