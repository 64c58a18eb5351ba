// A bump allocator over 64 KiB chunks (larger ones for larger requests) that
// frees everything at once when it is destroyed: one heap allocation for many
// small objects that live as long as their owner, placed side by side. It runs
// no destructors. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace velmora::merge_tree::mem_table {

class slab {
public:
    static constexpr std::size_t CHUNK_SIZE = std::size_t{64} << 10;
    static constexpr std::size_t ALIGNMENT = 64;  // of every chunk

    slab() = default;
    slab(const slab&) = delete;
    slab& operator=(const slab&) = delete;

    // `size` bytes aligned to `alignment` (a power of two, at most ALIGNMENT),
    // distinct from every other allocation even for size 0. Throws
    // std::bad_alloc and then leaves the slab as it was.
    void* allocate(std::size_t size, std::size_t alignment) {
        size = size != 0 ? size : 1;
        const std::size_t start = (used + alignment - 1) & ~(alignment - 1);
        if (start + size > capacity) {
            return allocate_in_new_chunk(size);
        }
        used = start + size;
        return chunks.back().get() + start;
    }

    template <typename T>
    T* allocate_array(std::size_t count) {
        static_assert(alignof(T) <= ALIGNMENT);
        return static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    }

    // Bytes taken from the heap.
    std::size_t get_reserved() const noexcept { return reserved; }

private:
    struct chunk_delete {
        void operator()(std::byte* p) const noexcept { ::operator delete[](p, std::align_val_t{ALIGNMENT}); }
    };
    using chunk_ptr = std::unique_ptr<std::byte[], chunk_delete>;

    void* allocate_in_new_chunk(std::size_t size) {
        const std::size_t n = size > CHUNK_SIZE ? size : CHUNK_SIZE;
        // Room in the list first, so that a new chunk is never lost to a
        // failed push; the list grows by doubling.
        if (chunks.size() == chunks.capacity()) {
            chunks.reserve(chunks.empty() ? 16 : 2 * chunks.size());
        }
        chunks.emplace_back(static_cast<std::byte*>(::operator new[](n, std::align_val_t{ALIGNMENT})));
        reserved += n;
        capacity = n;
        used = size;
        return chunks.back().get();
    }

    std::vector<chunk_ptr> chunks;  // the last one is being filled
    std::size_t capacity = 0;       // bytes of the last chunk
    std::size_t used = 0;           // bytes of the last chunk handed out
    std::size_t reserved = 0;       // bytes of all chunks
};

}  // namespace velmora::merge_tree::mem_table
