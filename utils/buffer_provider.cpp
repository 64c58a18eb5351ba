/*
 * Hands out one thread's scratch vector, resized to the size new_size picks for the request.
 */
#include "utils/buffer_provider.h"

namespace velmora::utils {

buffer_provider& buffer_provider::instance() {
    static thread_local buffer_provider provider;
    return provider;
}

std::byte* buffer_provider::ensure_buffer(size_t n) {
    buffer.resize(new_size(buffer.size(), n));
    return buffer.data();
}

}  // namespace velmora::utils
