/*
 * Lets MurmurHash3 write its two 64-bit halves straight into the returned array's storage.
 */
#include "utils/hash.h"

#include "utils/murmur_hash3.h"

namespace velmora::utils {

block_hash calculate_hash(const std::byte* data, size_t length) {
    block_hash hash;
    murmur_hash3_x64_128(data, length, 0, hash.data());
    return hash;
}

}  // namespace velmora::utils
