// The values as they are, W bits each, little-endian. The decoder checks that
// the data holds them all before it copies. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstring>

#include "oroch/decode_error.h"

namespace oroch {

template <typename T>
struct normal_codec {
    static constexpr size_t space(size_t count) { return count * sizeof(T); }

    static void encode(std::byte*& dst, const T* begin, const T* end) {
        const size_t bytes = space(static_cast<size_t>(end - begin));
        if (bytes != 0) {
            std::memcpy(dst, begin, bytes);
        }
        dst += bytes;
    }

    static void decode(T* dst, T* end, const std::byte*& src, const std::byte* src_end) {
        const size_t bytes = space(static_cast<size_t>(end - dst));
        if (static_cast<size_t>(src_end - src) < bytes) {
            decode_error("data shorter than its plain size");
        }
        if (bytes != 0) {
            std::memcpy(dst, src, bytes);
        }
        src += bytes;
    }
};

}  // namespace oroch
