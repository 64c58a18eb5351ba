// A growable bit set over 64-bit words (bit i is bit i % 64 of word i / 64), for
// column selections, null maps and dirty regions. Invariant: every stored bit at
// or past size() is zero, so the words can be written to disk and hashed as they
// are. Not thread safe: one writer, or readers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace velmora::utils {

class bitset {
public:
    using word_t = uint64_t;

    static constexpr size_t NPOS = ~size_t{0};
    static constexpr size_t BYTE_BITS = 8;
    static constexpr size_t WORD_BITS = 64;
    static constexpr size_t MEM_ALIGNMENT = 32;

    static constexpr size_t bits2words(size_t n) { return (n + WORD_BITS - 1) / WORD_BITS; }
    static constexpr size_t bits2bytes(size_t n) { return (n + BYTE_BITS - 1) / BYTE_BITS; }

    // Writable proxy of one bit.
    class reference {
    public:
        reference(word_t* word, word_t mask) : word(word), mask(mask) {}
        reference(const reference&) = default;

        operator bool() const { return (*word & mask) != 0; }
        reference& operator=(bool value) {
            if (value) {
                *word |= mask;
            } else {
                *word &= ~mask;
            }
            return *this;
        }
        reference& operator=(const reference& other) { return *this = static_cast<bool>(other); }
        reference& flip() {
            *word ^= mask;
            return *this;
        }

    private:
        word_t* word;  // the word holding the bit
        word_t mask;   // the bit within it
    };

    // Reads the bits in position order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = bool;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = bool;

        const_iterator() = default;
        const_iterator(const bitset* set, size_t pos) : set(set), pos(pos) {}

        bool operator*() const { return (*set)[pos]; }
        const_iterator& operator++() {
            ++pos;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++pos;
            return old;
        }
        bool operator==(const const_iterator& other) const = default;

    private:
        const bitset* set = nullptr;
        size_t pos = 0;
    };

    bitset() = default;
    explicit bitset(size_t n);
    bitset(size_t n, bool value);
    bitset(const std::byte* bytes, size_t count);
    bitset(const uint64_t* words, size_t count);
    explicit bitset(const std::vector<bool>& bits);
    bitset(const std::initializer_list<bool>& bits);
    bitset(const bitset& other);
    bitset(bitset&& other) noexcept;
    bitset& operator=(const bitset& other);
    bitset& operator=(bitset&& other) noexcept;
    ~bitset() = default;

    void assign(size_t n, bool value);
    void assign(const std::byte* bytes, size_t count);
    void assign(const uint64_t* words, size_t count);

    size_t size() const { return length_bits; }
    size_t capacity() const { return capacity_bits; }
    bool empty() const { return length_bits == 0; }
    size_t size_in_bytes() const { return sizeof(word_t) * bits2words(length_bits); }
    // The words in use. Bits past size() written through data() are ignored by
    // the reads and cleared again by every whole-word operation.
    const word_t* data() const { return memory.get(); }
    word_t* data() { return memory.get(); }

    // No range check: the caller keeps pos below size().
    bool operator[](size_t pos) const { return (memory[pos / WORD_BITS] & bit_mask(pos)) != 0; }
    reference operator[](size_t pos) { return {&memory[pos / WORD_BITS], bit_mask(pos)}; }
    void set(size_t pos, bool value = true) { (*this)[pos] = value; }
    void reset(size_t pos) { memory[pos / WORD_BITS] &= ~bit_mask(pos); }

    // Range-checked: throw errors::error outside the length.
    bool at(size_t pos) const;
    bool front() const { return at(0); }
    bool back() const { return at(length_bits - 1); }
    bool pop_back();

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, length_bits}; }

    void clear();

    bitset& set();
    bitset& reset();
    bitset& flip();

    bitset& operator&=(const bitset& other);
    bitset& operator|=(const bitset& other);
    bitset& operator^=(const bitset& other);
    bool operator==(const bitset& other) const;
    bool operator!=(const bitset& other) const { return !(*this == other); }

    size_t count() const;
    bool any() const;
    bool none() const { return !any(); }
    bool all() const;
    // Set bits in 0..pos inclusive; NPOS when pos >= size().
    size_t rank(size_t pos) const;
    // Position of the r-th set bit, r counted from 1; NPOS when there are fewer.
    size_t select(size_t r) const;
    size_t find_first() const;
    // Lowest set position above pos, or NPOS.
    size_t find_next(size_t pos) const;

    void resize(size_t n, bool value = false);
    void reserve(size_t n);
    void shrink_to_fit();
    void push_back(bool value);

private:
    struct aligned_deleter {
        void operator()(word_t* p) const { ::operator delete[](p, std::align_val_t{MEM_ALIGNMENT}); }
    };
    using storage = std::unique_ptr<word_t[], aligned_deleter>;

    static word_t bit_mask(size_t pos) { return word_t{1} << (pos % WORD_BITS); }
    // Zeroed storage for cap_bits bits, or none for 0.
    static storage allocate(size_t cap_bits);
    static size_t round_capacity(size_t n);

    size_t words_in_use() const { return bits2words(length_bits); }
    // The last word in use with the bits past the length masked off.
    word_t masked_word(size_t w) const;
    // Moves the bits in use into storage of cap_bits bits.
    void reallocate(size_t cap_bits);
    // Zeroes the bits past the length in the last word in use.
    void clear_tail();
    // Sets or clears the bits from..to-1, which lie within the storage.
    void fill_range(size_t from, size_t to, bool value);

    size_t length_bits = 0;    // bits the set holds
    size_t capacity_bits = 0;  // bits the storage has room for
    storage memory;            // bits2words(capacity_bits) words, 32-byte aligned
};

}  // namespace velmora::utils
