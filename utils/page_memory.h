// velmora::utils::page_memory: page-granular anonymous memory (private,
// zero-filled mappings) for the mem-table arenas. One instance per process,
// made on first use; its page size never changes, so any thread may call it.
// Addresses and sizes handed in must be whole pages, else errors::error.
#pragma once

#include <cstddef>

namespace velmora::utils {

class page_memory {
public:
    // The process's instance; a failed construction throws and is tried again
    // on the next call.
    static page_memory& get_instance();

    page_memory(const page_memory&) = delete;
    page_memory& operator=(const page_memory&) = delete;

    size_t get_page_size() const { return page_size; }
    // n rounded up to whole pages; a size with no such rounding is an error.
    size_t round_size(size_t n) const;

    // A fresh readable and writable mapping of `size` bytes, zero-filled.
    std::byte* allocate(size_t size) const;
    void deallocate(std::byte* address, size_t size) const;
    // Lets the system reclaim the pages' memory; the mapping stays, and reads
    // of it give zeros afterwards.
    void depopulate(std::byte* address, size_t size) const;

    // The page size from sysconf's result, checked (public for its tests).
    static size_t checked_page_size(long sysconf_result);

private:
    page_memory();

    void check_range(const std::byte* address, size_t size) const;
    void check_size(size_t size) const;

    size_t page_size;  // a power of two
};

}  // namespace velmora::utils
