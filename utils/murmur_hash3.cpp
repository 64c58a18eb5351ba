/*
 * Hashes a byte range to 32 or 128 bits. The variants share one plan: load32 or load64 reads whole
 * blocks that are stirred into the running state, tail_word gathers the leftover bytes, and the
 * length and a finalizer go in last. The state lives in locals, so calls share nothing. The x64
 * function with an int length only forwards to the size_t one in velmora::utils, which holds the
 * algorithm. Results depend on the constants, rotations and order of steps, so changing one of
 * them invalidates stored hashes.
 */
#include "utils/murmur_hash3.h"

#include <bit>
#include <cstring>

namespace {

// Block words are little-endian whatever the platform, so stored hashes agree.
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    // The key may start at any address, so the word is copied out; reading through a cast pointer
    // could be misaligned.
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    return v;
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

void store32(void* out, size_t i, uint32_t v) { std::memcpy(static_cast<uint8_t*>(out) + 4 * i, &v, sizeof v); }

// Each step can be undone (a xor with its own shift, a multiplication by an odd number), so
// different inputs never collide here. Zero stays zero.
uint32_t fmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

// The 64-bit counterpart of fmix32, likewise one-to-one and mapping zero to zero.
uint64_t fmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// The tail bytes t[from..to) as a little-endian word, as the published switch
// with its fall-through cases builds it.
template <typename T>
T tail_word(const uint8_t* t, size_t from, size_t to) {
    T k = 0;
    // Counting down to from + 1 keeps the unsigned index from wrapping. With from 8 and to 11,
    // bytes 01 02 03 give 0x030201.
    for (size_t i = to; i > from; --i) {
        // The cast must come before the shift: a byte would otherwise be promoted to int, too
        // narrow for the 64-bit word's shifts of up to 56.
        k ^= static_cast<T>(t[i - 1]) << (8 * (i - 1 - from));
    }
    return k;
}

}  // namespace

void MurmurHash3_x86_32(const void* key, int len, uint32_t seed, void* out) {
    const auto* data = static_cast<const uint8_t*>(key);
    const size_t length = static_cast<size_t>(len);
    const size_t nblocks = length / 4;
    constexpr uint32_t c1 = 0xcc9e2d51;
    constexpr uint32_t c2 = 0x1b873593;

    uint32_t h1 = seed;
    for (size_t i = 0; i < nblocks; ++i) {
        uint32_t k1 = load32(data + 4 * i);
        k1 *= c1;
        k1 = std::rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = std::rotl(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    // For length 11 there are two blocks, so the tail starts at offset 8 and holds 3 bytes.
    const uint8_t* tail = data + 4 * nblocks;
    if ((length & 3) != 0) {
        uint32_t k1 = tail_word<uint32_t>(tail, 0, length & 3);
        k1 *= c1;
        k1 = std::rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // A tail of zero bytes yields k1 = 0 and leaves h1 unchanged, so only the length tells such a
    // key from the shorter one.
    h1 ^= static_cast<uint32_t>(len);
    h1 = fmix32(h1);
    store32(out, 0, h1);
}

void MurmurHash3_x86_128(const void* key, int len, uint32_t seed, void* out) {
    const auto* data = static_cast<const uint8_t*>(key);
    const size_t length = static_cast<size_t>(len);
    const size_t nblocks = length / 16;
    constexpr uint32_t c1 = 0x239b961b;
    constexpr uint32_t c2 = 0xab0e9789;
    constexpr uint32_t c3 = 0x38b34ae5;
    constexpr uint32_t c4 = 0xa1e38b93;

    uint32_t h1 = seed;
    uint32_t h2 = seed;
    uint32_t h3 = seed;
    uint32_t h4 = seed;
    for (size_t i = 0; i < nblocks; ++i) {
        const uint8_t* block = data + 16 * i;
        uint32_t k1 = load32(block);
        uint32_t k2 = load32(block + 4);
        uint32_t k3 = load32(block + 8);
        uint32_t k4 = load32(block + 12);

        k1 *= c1;
        k1 = std::rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = std::rotl(h1, 19);
        // h1 takes in h2 as the previous block left it, while h4 below adds the h1 already updated
        // in this block. The four groups therefore cannot be reordered.
        h1 += h2;
        h1 = h1 * 5 + 0x561ccd1b;

        k2 *= c2;
        k2 = std::rotl(k2, 16);
        k2 *= c3;
        h2 ^= k2;
        h2 = std::rotl(h2, 17);
        h2 += h3;
        h2 = h2 * 5 + 0x0bcaa747;

        k3 *= c3;
        k3 = std::rotl(k3, 17);
        k3 *= c4;
        h3 ^= k3;
        h3 = std::rotl(h3, 15);
        h3 += h4;
        h3 = h3 * 5 + 0x96cd1c35;

        k4 *= c4;
        k4 = std::rotl(k4, 18);
        k4 *= c1;
        h4 ^= k4;
        h4 = std::rotl(h4, 13);
        h4 += h1;
        h4 = h4 * 5 + 0x32ac3b17;
    }

    const uint8_t* tail = data + 16 * nblocks;
    const size_t rest = length & 15;
    // The tail fills the lanes in 4-byte slices, the last one possibly short: with rest 14, k4
    // gets bytes 12 and 13, and k3, k2 and k1 get four each.
    if (rest > 12) {
        uint32_t k4 = tail_word<uint32_t>(tail, 12, rest);
        k4 *= c4;
        k4 = std::rotl(k4, 18);
        k4 *= c1;
        h4 ^= k4;
    }
    if (rest > 8) {
        uint32_t k3 = tail_word<uint32_t>(tail, 8, rest < 12 ? rest : 12);
        k3 *= c3;
        k3 = std::rotl(k3, 17);
        k3 *= c4;
        h3 ^= k3;
    }
    if (rest > 4) {
        uint32_t k2 = tail_word<uint32_t>(tail, 4, rest < 8 ? rest : 8);
        k2 *= c2;
        k2 = std::rotl(k2, 16);
        k2 *= c3;
        h2 ^= k2;
    }
    if (rest > 0) {
        uint32_t k1 = tail_word<uint32_t>(tail, 0, rest < 4 ? rest : 4);
        k1 *= c1;
        k1 = std::rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    const auto n = static_cast<uint32_t>(len);
    h1 ^= n;
    h2 ^= n;
    h3 ^= n;
    h4 ^= n;

    // h1 first collects the sum of all lanes, then the others add it, so each lane depends on the
    // whole key before fmix32 runs. The same exchange afterwards spreads the finalized lanes.
    h1 += h2;
    h1 += h3;
    h1 += h4;
    h2 += h1;
    h3 += h1;
    h4 += h1;

    h1 = fmix32(h1);
    h2 = fmix32(h2);
    h3 = fmix32(h3);
    h4 = fmix32(h4);

    h1 += h2;
    h1 += h3;
    h1 += h4;
    h2 += h1;
    h3 += h1;
    h4 += h1;

    store32(out, 0, h1);
    store32(out, 1, h2);
    store32(out, 2, h3);
    store32(out, 3, h4);
}

void MurmurHash3_x64_128(const void* key, int len, uint32_t seed, void* out) {
    // The words are built in an aligned local array and copied, since out is untyped and may not
    // be aligned for uint64_t.
    uint64_t h[2];
    velmora::utils::murmur_hash3_x64_128(key, static_cast<size_t>(len), seed, h);
    std::memcpy(out, h, sizeof h);
}

namespace velmora::utils {

void murmur_hash3_x64_128(const void* key, size_t length, uint32_t seed, uint64_t out[2]) {
    const auto* data = static_cast<const uint8_t*>(key);
    const size_t nblocks = length / 16;
    constexpr uint64_t c1 = 0x87c37b91114253d5ULL;
    constexpr uint64_t c2 = 0x4cf5ad432745937fULL;

    uint64_t h1 = seed;
    uint64_t h2 = seed;
    for (size_t i = 0; i < nblocks; ++i) {
        uint64_t k1 = load64(data + 16 * i);
        uint64_t k2 = load64(data + 16 * i + 8);

        k1 *= c1;
        k1 = std::rotl(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = std::rotl(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;

        k2 *= c2;
        k2 = std::rotl(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = std::rotl(h2, 31);
        // This adds the h1 just updated, whereas h1 above used the old h2.
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }

    const uint8_t* tail = data + 16 * nblocks;
    const size_t rest = length & 15;
    // With rest 11, k2 gets bytes 8 to 10 and k1 the first eight.
    if (rest > 8) {
        uint64_t k2 = tail_word<uint64_t>(tail, 8, rest);
        k2 *= c2;
        k2 = std::rotl(k2, 33);
        k2 *= c1;
        h2 ^= k2;
    }
    if (rest > 0) {
        uint64_t k1 = tail_word<uint64_t>(tail, 0, rest < 8 ? rest : 8);
        k1 *= c1;
        k1 = std::rotl(k1, 31);
        k1 *= c2;
        h1 ^= k1;
    }

    // The published code mixes in its int length; for lengths below 2^31 this
    // is the same value.
    h1 ^= static_cast<uint64_t>(length);
    h2 ^= static_cast<uint64_t>(length);

    h1 += h2;
    h2 += h1;
    h1 = fmix64(h1);
    h2 = fmix64(h2);
    h1 += h2;
    h2 += h1;

    out[0] = h1;
    out[1] = h2;
}

}  // namespace velmora::utils
