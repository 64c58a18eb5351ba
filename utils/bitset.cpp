/*
 * Implements a growable bitset that packs its bits into 64-bit words, lowest position in the
 * lowest bit. length_bits is the size in use, capacity_bits the size allocated, and memory owns
 * the words. Changes of size go through resize, reallocate or push_back, and operations on whole
 * words end by clearing the bits past the length. Since callers can write to the words directly,
 * readers such as count and the comparison mask the last word instead of relying on that.
 */
#include "utils/bitset.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "utils/exceptions.h"

namespace velmora::utils {

namespace {

constexpr size_t CAPACITY_UNIT = 256;  // bits: four words, one step of the word loops
constexpr size_t GROUP = 4;            // words per step of the word loops
// Beyond this the rounding could overflow; no allocation this large can succeed anyway.
constexpr size_t MAX_BITS = (size_t{PTRDIFF_MAX} / CAPACITY_UNIT) * CAPACITY_UNIT;

// Mask of the bits 0..b-1 of a word, for 0 < b <= 64; never shifts by 64.
constexpr bitset::word_t low_bits(size_t b) {
    // A shift by the full word width is undefined, so a full word gets its own branch. low_bits(6)
    // is 0x3F.
    return b >= bitset::WORD_BITS ? ~bitset::word_t{0} : (bitset::word_t{1} << b) - 1;
}

// Applies op(dst[i], src[i]) to n words, four at a time, then the rest.
template <typename Op>
void combine_words(bitset::word_t* dst, const bitset::word_t* src, size_t n, Op op) {
    size_t i = 0;
    // With n = 6 one group covers words 0 to 3 and the loop after it covers 4 and 5. dst and src
    // may be the same array, as in flip, because each word is read and written at the same index.
    for (; i + GROUP <= n; i += GROUP) {
        op(dst[i], src[i]);
        op(dst[i + 1], src[i + 1]);
        op(dst[i + 2], src[i + 2]);
        op(dst[i + 3], src[i + 3]);
    }
    for (; i < n; ++i) {
        op(dst[i], src[i]);
    }
}

}  // namespace

// Rounds up to whole units: 0 stays 0, 1 and 256 give 256, and 257 gives 512. The limit is checked
// first, so the addition cannot wrap.
size_t bitset::round_capacity(size_t n) {
    if (n > MAX_BITS) {
        throw std::bad_alloc();
    }
    return (n + CAPACITY_UNIT - 1) / CAPACITY_UNIT * CAPACITY_UNIT;
}

bitset::storage bitset::allocate(size_t cap_bits) {
    // Zero capacity owns no memory, so callers must not pass the pointer to memcpy without
    // checking for a zero count first.
    if (cap_bits == 0) {
        return storage();
    }
    size_t words = bits2words(cap_bits);
    // Memory from the aligned operator new[] has to be released with the matching aligned delete,
    // so the deleter of storage must keep to that.
    auto* p = static_cast<word_t*>(::operator new[](words * sizeof(word_t), std::align_val_t{MEM_ALIGNMENT}));
    std::memset(p, 0, words * sizeof(word_t));
    return storage(p);
}

// Moves the words in use into a new zeroed block. The old block is freed only when fresh is moved
// into memory, so a failing allocation leaves the bitset unchanged. cap_bits must cover
// length_bits, or clear_tail could write past the new block.
void bitset::reallocate(size_t cap_bits) {
    storage fresh = allocate(cap_bits);
    size_t keep = std::min(words_in_use(), bits2words(cap_bits));
    if (keep != 0) {
        std::memcpy(fresh.get(), memory.get(), keep * sizeof(word_t));
    }
    memory = std::move(fresh);
    capacity_bits = cap_bits;
    clear_tail();
}

// Reads word w without any bits past the length. With length_bits = 70, word 1 keeps its low 6
// bits and word 0 is returned whole. w must be below words_in_use().
bitset::word_t bitset::masked_word(size_t w) const {
    word_t word = memory[w];
    return w + 1 == words_in_use() ? word & low_bits(length_bits - w * WORD_BITS) : word;
}

void bitset::clear_tail() {
    // A length that is a multiple of 64 has no partial word, and the index would then point one
    // past the words in use.
    if (length_bits % WORD_BITS != 0) {
        memory[length_bits / WORD_BITS] &= low_bits(length_bits % WORD_BITS);
    }
}

// Writes the bits from..to-1 one word at a time. For 60 to 70, the first pass has lo = 60 and hi =
// 64 and touches bits 60 to 63; the second has lo = 0 and hi = 6 and touches bits 64 to 69. The
// range must lie within the capacity, and an empty one does nothing.
void bitset::fill_range(size_t from, size_t to, bool value) {
    while (from < to) {
        size_t w = from / WORD_BITS;
        size_t lo = from % WORD_BITS;
        size_t hi = std::min(to - w * WORD_BITS, WORD_BITS);
        word_t mask = low_bits(hi) & ~low_bits(lo);
        if (value) {
            memory[w] |= mask;
        } else {
            memory[w] &= ~mask;
        }
        from = w * WORD_BITS + hi;
    }
}

bitset::bitset(size_t n) : length_bits(n), capacity_bits(round_capacity(n)), memory(allocate(capacity_bits)) {}

bitset::bitset(size_t n, bool value) : bitset(n) {
    if (value) {
        fill_range(0, n, true);
    }
}

// A count too large to convert to bits becomes NPOS, which round_capacity rejects with bad_alloc;
// the product could wrap to a small size instead. The check for 0 avoids copying with a null
// destination.
bitset::bitset(const std::byte* bytes, size_t count) : bitset(count <= MAX_BITS / BYTE_BITS ? count * BYTE_BITS : NPOS) {
    if (count != 0) {
        std::memcpy(memory.get(), bytes, count);
    }
}

bitset::bitset(const uint64_t* words, size_t count) : bitset(count <= MAX_BITS / WORD_BITS ? count * WORD_BITS : NPOS) {
    if (count != 0) {
        std::memcpy(memory.get(), words, count * sizeof(word_t));
    }
}

bitset::bitset(const std::vector<bool>& bits) : bitset(bits.size()) {
    for (size_t i = 0; i < bits.size(); ++i) {
        set(i, bits[i]);
    }
}

bitset::bitset(const std::initializer_list<bool>& bits) : bitset(bits.size()) {
    size_t i = 0;
    for (bool b : bits) {
        set(i++, b);
    }
}

// Takes over the capacity of other as well as its length. Only the words in use are copied; the
// rest are zero from allocate.
bitset::bitset(const bitset& other)
    : length_bits(other.length_bits), capacity_bits(other.capacity_bits), memory(allocate(capacity_bits)) {
    size_t words = words_in_use();
    if (words != 0) {
        std::memcpy(memory.get(), other.memory.get(), words * sizeof(word_t));
    }
    clear_tail();
}

// Leaves other with no length, no capacity and no memory, which is a valid empty bitset.
bitset::bitset(bitset&& other) noexcept
    : length_bits(std::exchange(other.length_bits, 0)),
      capacity_bits(std::exchange(other.capacity_bits, 0)),
      memory(std::move(other.memory)) {}

bitset& bitset::operator=(const bitset& other) {
    if (this == &other) {
        return *this;
    }
    size_t old_words = words_in_use();
    // The present block is reused if it is large enough. A new one is already zero, so old_words
    // drops to 0 and nothing is left to wipe.
    if (capacity_bits < other.capacity_bits) {
        memory = allocate(other.capacity_bits);
        capacity_bits = other.capacity_bits;
        old_words = 0;
    }
    length_bits = other.length_bits;
    size_t words = words_in_use();
    if (words != 0) {
        std::memcpy(memory.get(), other.memory.get(), words * sizeof(word_t));
    }
    // When fewer words are in use than before, the surplus ones still hold old bits and are
    // zeroed.
    if (old_words > words) {
        std::memset(memory.get() + words, 0, (old_words - words) * sizeof(word_t));
    }
    clear_tail();
    return *this;
}

bitset& bitset::operator=(bitset&& other) noexcept {
    if (this != &other) {
        length_bits = std::exchange(other.length_bits, 0);
        capacity_bits = std::exchange(other.capacity_bits, 0);
        memory = std::move(other.memory);
    }
    return *this;
}

void bitset::assign(size_t n, bool value) {
    // Only sets the length; all bits are then overwritten below, so the value passed here does not
    // matter.
    resize(n, false);
    if (value) {
        set();
    } else {
        reset();
    }
}

void bitset::assign(const std::byte* bytes, size_t count) {
    resize(count <= MAX_BITS / BYTE_BITS ? count * BYTE_BITS : NPOS, false);
    if (count != 0) {
        std::memcpy(memory.get(), bytes, count);
    }
    // A byte count that is not a multiple of 8 fills only part of the last word, whose remaining
    // bits are cleared here.
    clear_tail();
}

void bitset::assign(const uint64_t* words, size_t count) {
    resize(count <= MAX_BITS / WORD_BITS ? count * WORD_BITS : NPOS, false);
    if (count != 0) {
        std::memcpy(memory.get(), words, count * sizeof(word_t));
    }
}

bool bitset::at(size_t pos) const {
    if (pos >= length_bits) {
        throw errors::error("bitset range_check: n (which is " + std::to_string(pos) + ") >= size() (which is " +
                            std::to_string(length_bits) + ")");
    }
    return (*this)[pos];
}

// Needs at least one bit, since length_bits would wrap below 0. The bit given up is cleared so
// that the tail stays zero.
bool bitset::pop_back() {
    bool value = back();
    --length_bits;
    reset(length_bits);
    return value;
}

void bitset::clear() {
    // Has to come before the length is zeroed, because reset covers only the words in use. The
    // capacity is kept.
    reset();
    length_bits = 0;
}

bitset& bitset::set() {
    std::fill_n(memory.get(), words_in_use(), ~word_t{0});
    clear_tail();
    return *this;
}

bitset& bitset::reset() {
    std::fill_n(memory.get(), words_in_use(), word_t{0});
    return *this;
}

bitset& bitset::flip() {
    combine_words(memory.get(), memory.get(), words_in_use(), [](word_t& d, word_t s) { d = ~s; });
    clear_tail();
    return *this;
}

// The result has the shorter length: 100 bits combined with 70 leave 70. After the resize, other
// has at least as many words as this one.
bitset& bitset::operator&=(const bitset& other) {
    if (this == &other) {
        return *this;
    }
    resize(std::min(length_bits, other.length_bits), false);
    combine_words(memory.get(), other.memory.get(), words_in_use(), [](word_t& d, word_t s) { d &= s; });
    clear_tail();
    return *this;
}

// The result has the longer length, with missing bits taken as 0. The whole words of other are
// combined directly; its partial last word is masked, so that stray bits past its end do not land
// inside a longer result.
bitset& bitset::operator|=(const bitset& other) {
    if (this == &other) {
        return *this;
    }
    resize(std::max(length_bits, other.length_bits), false);
    size_t whole = other.length_bits / WORD_BITS;
    combine_words(memory.get(), other.memory.get(), whole, [](word_t& d, word_t s) { d |= s; });
    if (whole != other.words_in_use()) {
        memory[whole] |= other.masked_word(whole);
    }
    clear_tail();
    return *this;
}

bitset& bitset::operator^=(const bitset& other) {
    if (this == &other) {
        // Equal bits cancel out, so the result is all zeros at the same length.
        return reset();
    }
    resize(std::max(length_bits, other.length_bits), false);
    size_t whole = other.length_bits / WORD_BITS;
    combine_words(memory.get(), other.memory.get(), whole, [](word_t& d, word_t s) { d ^= s; });
    if (whole != other.words_in_use()) {
        memory[whole] ^= other.masked_word(whole);
    }
    clear_tail();
    return *this;
}

bool bitset::operator==(const bitset& other) const {
    if (this == &other) {
        return true;
    }
    if (length_bits != other.length_bits) {
        return false;
    }
    // Whole words are compared as raw memory, and a partial last word with its tail masked.
    // Capacity plays no part in equality.
    size_t whole = length_bits / WORD_BITS;
    if (whole != 0 && std::memcmp(memory.get(), other.memory.get(), whole * sizeof(word_t)) != 0) {
        return false;
    }
    return whole == words_in_use() || masked_word(whole) == other.masked_word(whole);
}

size_t bitset::count() const {
    size_t words = words_in_use();
    if (words == 0) {
        return 0;
    }
    const word_t* p = memory.get();
    size_t total = 0;
    size_t i = 0;
    // The strict comparison holds back the last word, which has to be masked. With 5 words, the
    // group takes 0 to 3 and the return line takes word 4; with 4 words, the single-word loop
    // takes 0 to 2.
    for (; i + GROUP < words; i += GROUP) {
        total += std::popcount(p[i]) + std::popcount(p[i + 1]) + std::popcount(p[i + 2]) + std::popcount(p[i + 3]);
    }
    for (; i + 1 < words; ++i) {
        total += std::popcount(p[i]);
    }
    return total + std::popcount(masked_word(words - 1));
}

bool bitset::any() const {
    size_t words = words_in_use();
    for (size_t i = 0; i < words; ++i) {
        if (masked_word(i) != 0) {
            return true;
        }
    }
    return false;
}

bool bitset::all() const {
    // An empty bitset answers false here, where an empty all-of test would usually be true.
    if (length_bits == 0) {
        return false;
    }
    size_t whole = length_bits / WORD_BITS;
    for (size_t i = 0; i < whole; ++i) {
        if (memory[i] != ~word_t{0}) {
            return false;
        }
    }
    size_t rest = length_bits % WORD_BITS;
    return rest == 0 || (memory[whole] & low_bits(rest)) == low_bits(rest);
}

// Counts the set bits from 0 up to and including pos. For pos = 65 that is all of word 0 plus the
// low 2 bits of word 1. A pos outside the length gives NPOS, not a count.
size_t bitset::rank(size_t pos) const {
    if (pos >= length_bits) {
        return NPOS;
    }
    size_t w = pos / WORD_BITS;
    size_t total = 0;
    for (size_t i = 0; i < w; ++i) {
        total += std::popcount(memory[i]);
    }
    return total + std::popcount(memory[w] & low_bits(pos % WORD_BITS + 1));
}

// Finds the position of the r-th set bit, counting from 1. Words with fewer than r set bits are
// skipped and their count is taken off r. Too few set bits overall gives NPOS.
size_t bitset::select(size_t r) const {
    if (r == 0) {
        return NPOS;
    }
    size_t words = words_in_use();
    for (size_t i = 0; i < words; ++i) {
        word_t word = masked_word(i);
        size_t n = std::popcount(word);
        if (n < r) {
            r -= n;
            continue;
        }
        // Each round removes the lowest set bit. For the word 10110 in binary and r = 2, one round
        // leaves 10100, whose lowest set bit is at position 2.
        while (--r != 0) {
            word &= word - 1;
        }
        size_t pos = i * WORD_BITS + std::countr_zero(word);
        return pos < length_bits ? pos : NPOS;
    }
    return NPOS;
}

size_t bitset::find_first() const {
    size_t words = words_in_use();
    for (size_t i = 0; i < words; ++i) {
        word_t word = masked_word(i);
        if (word != 0) {
            return i * WORD_BITS + std::countr_zero(word);
        }
    }
    return NPOS;
}

size_t bitset::find_next(size_t pos) const {
    // NPOS is tested by itself because adding 1 to it could wrap to 0 and start the search over.
    if (pos == NPOS || pos + 1 >= length_bits) {
        return NPOS;
    }
    // Start in the word of pos + 1, so a pos at the end of its word moves on
    // to the next word instead of reading its own word again.
    size_t next = pos + 1;
    size_t w = next / WORD_BITS;
    // The shift drops the bits before next, so the count of trailing zeros is the distance from
    // next. With pos = 3 and bit 9 set next, the shift is 4 and the count is 5, giving 9.
    word_t word = masked_word(w) >> (next % WORD_BITS);
    if (word != 0) {
        return next + std::countr_zero(word);
    }
    size_t words = words_in_use();
    for (++w; w < words; ++w) {
        word = masked_word(w);
        if (word != 0) {
            return w * WORD_BITS + std::countr_zero(word);
        }
    }
    return NPOS;
}

// Shrinking clears the bits given up and keeps the capacity. Growing allocates first, while
// length_bits still has the old value, since reallocate uses it to decide how many words to copy.
void bitset::resize(size_t n, bool value) {
    if (n <= length_bits) {
        fill_range(n, length_bits, false);
    } else {
        size_t cap = round_capacity(n);
        if (cap > capacity_bits) {
            reallocate(cap);
        }
        // Written even when false: the new bits must not show what data() writers left.
        fill_range(length_bits, n, value);
    }
    length_bits = n;
    clear_tail();
}

void bitset::reserve(size_t n) {
    size_t cap = round_capacity(n);
    if (cap > capacity_bits) {
        reallocate(cap);
    }
}

void bitset::shrink_to_fit() {
    size_t cap = round_capacity(length_bits);
    // Compared before reallocating, so a block that already has the rounded size is not copied
    // again.
    if (cap != capacity_bits) {
        reallocate(cap);
    }
}

void bitset::push_back(bool value) {
    // Doubling keeps the average cost of a push constant. From empty the capacity goes 32, 64,
    // 128, so it need not be a multiple of CAPACITY_UNIT. The new bit is written before the length
    // grows, while its position is still one past the end but within the capacity.
    if (capacity_bits < length_bits + 1) {
        reallocate(capacity_bits == 0 ? 32 : capacity_bits * 2);
    }
    set(length_bits, value);
    ++length_bits;
}

}  // namespace velmora::utils
