// velmora::utils::buffer: an owned run of bytes with its size, released by a
// deleter its owner chooses: plain heap memory by default; a memory region's
// mem-table buffers give themselves back to their region. Move-only; a
// moved-from buffer is empty. Not shared between threads while it changes.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace velmora::utils {

template <typename Deleter = std::default_delete<std::byte[]>>
class buffer {
public:
    using pointer = std::unique_ptr<std::byte[], Deleter>;

    buffer() = default;
    buffer(pointer ptr, size_t size) : ptr(std::move(ptr)), length(size) {}
    buffer(std::byte* data, size_t size, Deleter deleter) : ptr(data, std::move(deleter)), length(size) {}
    buffer(buffer&& other) noexcept : ptr(std::move(other.ptr)), length(std::exchange(other.length, 0)) {}
    buffer& operator=(buffer&& other) noexcept {
        ptr = std::move(other.ptr);
        length = std::exchange(other.length, 0);
        return *this;
    }
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;
    ~buffer() = default;

    std::byte* get_data() const { return ptr.get(); }
    size_t get_size() const { return length; }
    size_t size() const { return length; }

private:
    pointer ptr;        // the bytes, released by the deleter; null when empty
    size_t length = 0;  // bytes at ptr
};

}  // namespace velmora::utils
