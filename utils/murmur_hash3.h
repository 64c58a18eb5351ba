// MurmurHash3, the published public-domain functions under their own names,
// plus the x64 128-bit core over a 64-bit length (the published signature takes
// a signed 32-bit length and gives the same result for every length it can
// express). Pure functions: safe from any thread. Blocks are read little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// `len` is the byte count at `key` and must not be negative.
// Writes one 32-bit word to `out`.
void MurmurHash3_x86_32(const void* key, int len, uint32_t seed, void* out);
// Writes four 32-bit words to `out`.
void MurmurHash3_x86_128(const void* key, int len, uint32_t seed, void* out);
// Writes two 64-bit words, h1 then h2, to `out`.
void MurmurHash3_x64_128(const void* key, int len, uint32_t seed, void* out);

namespace velmora::utils {

// MurmurHash3_x64_128 over any length; `out` receives h1 then h2.
void murmur_hash3_x64_128(const void* key, size_t length, uint32_t seed, uint64_t out[2]);

}  // namespace velmora::utils
