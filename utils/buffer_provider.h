// velmora::utils::buffer_provider: one growable scratch buffer per thread for
// results that do not fit the memory the caller offered. A pointer it returns
// stays valid until the same thread's next ensure_buffer or clear; threads
// never share a provider, so it needs no lock.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora::utils {

class buffer_provider {
public:
    // Requests no larger than this are served from the current buffer when it
    // is big enough; above it the buffer takes the requested size.
    static constexpr size_t KEEP_LIMIT = 2097152;
    // The smallest size the buffer is given.
    static constexpr size_t MIN_SIZE = 8192;

    // The calling thread's provider, made on its first call and destroyed at
    // the thread's exit.
    static buffer_provider& instance();

    buffer_provider() = default;
    buffer_provider(const buffer_provider&) = delete;
    buffer_provider& operator=(const buffer_provider&) = delete;

    // A buffer of at least n bytes; see new_size for its size.
    std::byte* ensure_buffer(size_t n);
    // Size 0; the memory is kept.
    void clear() { buffer.clear(); }
    size_t size() const { return buffer.size(); }

    // The buffer's size after a request for n bytes when it holds `current`:
    // unchanged when it is big enough and either exact or at most KEEP_LIMIT;
    // otherwise n, but at least MIN_SIZE. So a large result's buffer is cut
    // back (its memory kept) by the next smaller request.
    static constexpr size_t new_size(size_t current, size_t n) {
        if (current >= n && (current == n || current <= KEEP_LIMIT)) {
            return current;
        }
        return n > MIN_SIZE ? n : MIN_SIZE;
    }

private:
    std::vector<std::byte> buffer;  // the scratch bytes; capacity only grows
};

}  // namespace velmora::utils
