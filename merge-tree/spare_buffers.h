// A process-wide stock of the growable buffers that column writers gather
// blocks in. A writer takes its buffers when it starts filling them and gives
// them back when it closes, so that the next flush or merge writes into memory
// already touched and already grown to a block's size instead of faulting in
// fresh pages and regrowing from nothing. The stock holds at most MAX_BYTES of
// capacity; a buffer given to a full stock is left to its owner to free.
// Thread safety: any thread may take and give at any time.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace velmora::merge_tree {

template <typename T>
class spare_buffers {
public:
    static constexpr std::size_t MAX_BYTES = std::size_t{64} << 20;

    // Never destroyed, so that a flush still running on a worker at exit can
    // give its buffers back.
    static spare_buffers& get_instance() {
        static spare_buffers* const stock = new spare_buffers;
        return *stock;
    }

    spare_buffers(const spare_buffers&) = delete;
    spare_buffers& operator=(const spare_buffers&) = delete;

    // An empty buffer: the smallest in stock that holds `capacity` elements,
    // else the largest, else a new one.
    std::vector<T> take(std::size_t capacity) {
        std::lock_guard lock(mutex);
        std::size_t best = spares.size();
        for (std::size_t i = 0; i < spares.size(); ++i) {
            if (best == spares.size() || better(spares[i].capacity(), spares[best].capacity(), capacity)) {
                best = i;
            }
        }
        if (best == spares.size()) {
            return {};
        }
        std::vector<T> buffer = std::move(spares[best]);
        spares[best] = std::move(spares.back());
        spares.pop_back();
        bytes -= buffer.capacity() * sizeof(T);
        return buffer;
    }

    // Takes the buffer's storage over for a later take, unless the stock is
    // full: then the buffer stays as it was.
    void give(std::vector<T>& buffer) noexcept {
        const std::size_t size = buffer.capacity() * sizeof(T);
        if (size == 0) {
            return;
        }
        try {
            std::lock_guard lock(mutex);
            if (bytes + size <= MAX_BYTES) {
                spares.push_back(std::move(buffer));
                spares.back().clear();
                bytes += size;
            }
        } catch (const std::bad_alloc&) {
            // The buffer stays with its owner, which frees it.
        }
    }

    // Capacity in stock, in bytes.
    std::size_t size() const {
        std::lock_guard lock(mutex);
        return bytes;
    }

private:
    spare_buffers() = default;

    // Whether a spare of capacity `a` suits a wish for `wanted` better than one of `b`.
    static bool better(std::size_t a, std::size_t b, std::size_t wanted) noexcept {
        if ((a >= wanted) != (b >= wanted)) {
            return a >= wanted;
        }
        return a >= wanted ? a < b : a > b;
    }

    mutable std::mutex mutex;     // guards spares and bytes
    std::vector<std::vector<T>> spares;
    std::size_t bytes = 0;        // summed capacity of the spares
};

}  // namespace velmora::merge_tree
