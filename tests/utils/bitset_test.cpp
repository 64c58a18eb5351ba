/*
 * Checks bitset by running random operations on a set and on a std::vector<bool> model side by
 * side, then pins exact positions, capacities and error texts with hand-written cases. After each
 * random step expect_matches compares the two through the reading calls, so a fault shows at the
 * step that caused it and not many steps later. tail_is_zero is the check shared by the random and
 * the fixed tests. Several fixed tests write stray bits past the length through data(), to tell
 * the operations that must clear them from those that must merely ignore them.
 */
#include "utils/bitset.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using velmora::utils::bitset;

constexpr size_t NPOS = bitset::NPOS;

// Every stored bit from the length up to the end of the storage must be zero.
::testing::AssertionResult tail_is_zero(const bitset& b) {
    // The scan runs to the end of the capacity, not of the last used word. A 10-bit set with
    // capacity 256 has bits 10 to 255 read, so a whole word left over from a longer past length is
    // caught too. With no capacity the loop body is not entered and the null data() is not read.
    size_t stored_bits = bitset::bits2words(b.capacity()) * bitset::WORD_BITS;
    for (size_t i = b.size(); i < stored_bits; ++i) {
        if ((b.data()[i / 64] >> (i % 64)) & 1) {
            return ::testing::AssertionFailure() << "bit " << i << " past length " << b.size() << " is set";
        }
    }
    return ::testing::AssertionSuccess();
}

// Compares every observable of the set with the model.
void expect_matches(const bitset& b, const std::vector<bool>& m, const std::string& step) {
    SCOPED_TRACE(step);
    // Equal sizes are asserted first because the loops below index the set with positions taken
    // from the model.
    ASSERT_EQ(b.size(), m.size());
    ASSERT_TRUE(tail_is_zero(b));
    ASSERT_GE(b.capacity(), b.size());
    // Counts the words the length needs, not the capacity: 65 bits give 2 words, so 16 bytes.
    EXPECT_EQ(b.size_in_bytes(), 8 * ((m.size() + 63) / 64));
    size_t ones = 0;
    std::vector<size_t> positions;
    for (size_t i = 0; i < m.size(); ++i) {
        ASSERT_EQ(b[i], m[i]) << "bit " << i;
        if (m[i]) {
            ++ones;
            positions.push_back(i);
        }
        // rank(i) includes bit i itself, so ones is raised before the comparison: bits 1, 0, 1
        // have ranks 1, 1, 2.
        ASSERT_EQ(b.rank(i), ones) << "rank " << i;
    }
    EXPECT_EQ(b.rank(m.size()), NPOS);
    EXPECT_EQ(b.count(), ones);
    EXPECT_EQ(b.any(), ones != 0);
    EXPECT_EQ(b.none(), ones == 0);
    // An empty set answers false to all(), although no bit in it is zero.
    EXPECT_EQ(b.all(), !m.empty() && ones == m.size());
    for (size_t r = 0; r < positions.size(); ++r) {
        // select counts from 1 and is the inverse of rank: with ones at 5 and 9, select(2) is 9
        // and rank(9) is 2.
        ASSERT_EQ(b.select(r + 1), positions[r]) << "select " << r + 1;
    }
    EXPECT_EQ(b.select(positions.size() + 1), NPOS);
    EXPECT_EQ(b.find_first(), positions.empty() ? NPOS : positions[0]);
    size_t next_index = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        // find_next looks strictly after i, so a one at i itself is skipped. As i only grows,
        // next_index never has to go back, and the expected values come from one pass over
        // positions.
        while (next_index < positions.size() && positions[next_index] <= i) {
            ++next_index;
        }
        ASSERT_EQ(b.find_next(i), next_index < positions.size() ? positions[next_index] : NPOS) << "find_next " << i;
    }
    // The not-found value is itself a valid argument and gives not found again, so it cannot
    // restart a search from the front.
    EXPECT_EQ(b.find_next(NPOS), NPOS);
    EXPECT_TRUE(b == bitset(m));
    EXPECT_EQ(std::vector<bool>(b.begin(), b.end()), m);
}

// Lengths at and next to the 64-bit word borders and the capacity steps of 32, 128, 256 and 512,
// where masks and rounding change.
const size_t LENGTHS[] = {0, 1, 2, 31, 32, 33, 62, 63, 64, 65, 127, 128, 129, 255, 256, 257, 300, 511, 512, 513};

std::vector<bool> random_bits(std::mt19937_64& rng, size_t n) {
    std::vector<bool> bits(n);
    // Vary the density so sparse and full words both occur.
    std::bernoulli_distribution bit(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
    for (size_t i = 0; i < n; ++i) {
        bits[i] = bit(rng);
    }
    return bits;
}

// Puts bit i into word i / 64 at position i % 64, lowest bit first: bit 65 becomes bit 1 of word
// 1. Unused high bits of the last word stay zero.
std::vector<uint64_t> to_words(const std::vector<bool>& bits) {
    std::vector<uint64_t> words((bits.size() + 63) / 64);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            words[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
    return words;
}

TEST(bitset, randomized_against_vector_bool) {
    // A fixed seed repeats the same operations on each run with the same standard library, so the
    // round and step in a failure message can be reached again.
    std::mt19937_64 rng(20261221);
    // Draws from 0 to n - 1. n must not be 0, as n - 1 would wrap around; the cases that pick a
    // bit position therefore skip an empty model.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto pick_length = [&] { return LENGTHS[pick(std::size(LENGTHS))]; };
    auto coin = [&] { return pick(2) == 1; };

    for (int round = 0; round < 40; ++round) {
        std::vector<bool> m = random_bits(rng, pick_length());
        bitset b(m);
        expect_matches(b, m, "construct");
        for (int step = 0; step < 60; ++step) {
            int op = static_cast<int>(pick(20));
            std::string name = "op " + std::to_string(op) + " round " + std::to_string(round) + " step " +
                               std::to_string(step);
            std::vector<bool> o = random_bits(rng, pick_length());
            bitset other(o);
            switch (op) {
            case 0:
                if (!m.empty()) {
                    size_t p = pick(m.size());
                    bool v = coin();
                    b.set(p, v);
                    m[p] = v;
                }
                break;
            case 1:
                if (!m.empty()) {
                    size_t p = pick(m.size());
                    b.reset(p);
                    m[p] = false;
                }
                break;
            case 2:
                if (!m.empty()) {
                    size_t p = pick(m.size());
                    // Works through the object that operator[] returns. The second assignment has
                    // such an object on both sides and must copy the bit's value; p and q may be
                    // the same position.
                    b[p].flip();
                    m[p] = !m[p];
                    size_t q = pick(m.size());
                    b[q] = b[p];
                    m[q] = m[p];
                }
                break;
            case 3:
                b.set();
                m.assign(m.size(), true);
                break;
            case 4:
                b.reset();
                m.assign(m.size(), false);
                break;
            case 5:
                b.flip();
                m.flip();
                break;
            case 6: {
                size_t n = pick_length();
                bool v = coin();
                b.resize(n, v);
                m.resize(n, v);
                break;
            }
            case 7: {
                bool v = coin();
                b.push_back(v);
                m.push_back(v);
                break;
            }
            case 8:
                if (!m.empty()) {
                    // pop_back returns the bit it removes, so the model's last bit is read before
                    // it is dropped.
                    EXPECT_EQ(b.pop_back(), m.back());
                    m.pop_back();
                }
                break;
            case 9:
                b &= other;
                // The result of &= takes the shorter length: 130 bits combined with 3 leave 3.
                m.resize(std::min(m.size(), o.size()));
                for (size_t i = 0; i < m.size(); ++i) {
                    m[i] = m[i] && o[i];
                }
                break;
            case 10:
                b |= other;
                // |= and ^= take the longer length, and bits the shorter set lacks count as 0. The
                // loop can stop at the end of o, because the model's bits after it do not change.
                m.resize(std::max(m.size(), o.size()), false);
                for (size_t i = 0; i < o.size(); ++i) {
                    m[i] = m[i] || o[i];
                }
                break;
            case 11:
                b ^= other;
                m.resize(std::max(m.size(), o.size()), false);
                for (size_t i = 0; i < o.size(); ++i) {
                    m[i] = m[i] != o[i];
                }
                break;
            case 12: {
                size_t n = pick_length();
                bool v = coin();
                b.assign(n, v);
                m.assign(n, v);
                break;
            }
            case 13: {
                // Assigning words gives a length that is a multiple of 64, so the model is padded
                // with zeros to match: 65 bits become 128.
                o.resize((o.size() + 63) / 64 * 64, false);
                std::vector<uint64_t> words = to_words(o);
                b.assign(words.data(), words.size());
                m = o;
                break;
            }
            case 14: {
                // Here the length becomes a multiple of 8: 33 bits become 40, passed as 5 bytes.
                // Reading the words as bytes keeps the bit order on a little-endian machine.
                o.resize((o.size() + 7) / 8 * 8, false);
                std::vector<uint64_t> words = to_words(o);
                b.assign(reinterpret_cast<const std::byte*>(words.data()), o.size() / 8);
                m = o;
                break;
            }
            case 15:
                b = other;
                m = o;
                break;
            case 16: {
                bitset copy(b);
                // A copy takes over the capacity as well as the bits. It is then moved back into
                // b, so the following steps run on the copied storage.
                EXPECT_EQ(copy.capacity(), b.capacity());
                expect_matches(copy, m, name + " copy");
                b = std::move(copy);
                break;
            }
            case 17:
                b.shrink_to_fit();
                // Shrinking rounds the length up to a multiple of 256: 257 bits keep 512, and an
                // empty set keeps 0.
                EXPECT_EQ(b.capacity(), (m.size() + 255) / 256 * 256);
                break;
            case 18:
                if (coin()) {
                    b.clear();
                    m.clear();
                } else {
                    // Uses the set as its own operand, so the same storage is read and written;
                    // the length stays and each bit becomes zero.
                    b ^= b;
                    m.assign(m.size(), false);
                }
                break;
            case 19:
                EXPECT_EQ(b == other, m == o);
                EXPECT_EQ(b != other, m != o);
                // Combining a set with itself by & or | must change nothing, which the comparison
                // after the switch confirms against the untouched model.
                b &= b;
                b |= b;
                break;
            }
            expect_matches(b, m, name);
            // A failed ASSERT leaves only expect_matches, not this test. Without this exit the
            // loop would go on with a set and a model that already differ and bury the first
            // failure under later ones.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(bitset, word_boundaries) {
    struct case_t {
        size_t length;
        std::vector<size_t> set_bits;
        size_t from;
        size_t expected_next;
    };
    const case_t cases[] = {
        // A position at the end of a word must move on, not reread that word.
        {128, {0, 63, 100}, 63, 100},
        {128, {0, 63}, 63, NPOS},
        {192, {5, 127, 130}, 127, 130},
        {192, {64, 127}, 127, NPOS},
        {65, {0, 64}, 63, 64},
        {64, {0, 63}, 62, 63},
        {64, {0, 63}, 63, NPOS},
        {129, {128}, 0, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        bitset b(c.length);
        for (size_t p : c.set_bits) {
            b.set(p);
        }
        EXPECT_EQ(b.find_next(c.from), c.expected_next) << "from " << c.from;
    }

    bitset full(128, true);
    // rank(63) needs all 64 bits of word 0, the case where a mask made by shifting 1 by 64 would
    // be undefined. rank(64) then adds a single bit of word 1.
    EXPECT_EQ(full.rank(63), 64u);
    EXPECT_EQ(full.rank(64), 65u);
    EXPECT_EQ(full.rank(127), 128u);
    bitset sparse(128);
    sparse.set(63);
    // With a single one at 63 the rank must step from 0 to 1 exactly there and carry over into the
    // next word.
    EXPECT_EQ(sparse.rank(62), 0u);
    EXPECT_EQ(sparse.rank(63), 1u);
    EXPECT_EQ(sparse.rank(64), 1u);
}

TEST(bitset, fresh_and_empty_sets) {
    bitset ten(10);
    EXPECT_EQ(ten.size(), 10u);
    // Capacity is handed out in steps of 256 bits, while size_in_bytes reports the one word that
    // 10 bits need.
    EXPECT_EQ(ten.capacity(), 256u);
    EXPECT_EQ(ten.size_in_bytes(), 8u);
    EXPECT_EQ(ten.count(), 0u);
    EXPECT_TRUE(ten.none());
    EXPECT_FALSE(ten.all());

    bitset empty;
    EXPECT_EQ(empty.capacity(), 0u);
    // A default-constructed set owns no storage, so the queries below have to answer without
    // reading a word.
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_FALSE(empty.all());
    EXPECT_TRUE(empty.none());
    EXPECT_FALSE(empty.any());
    EXPECT_EQ(empty.find_first(), NPOS);
    EXPECT_EQ(empty.find_next(0), NPOS);
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.rank(0), NPOS);
    EXPECT_EQ(empty.select(1), NPOS);
    EXPECT_TRUE(empty == bitset(0));
}

TEST(bitset, range_check_errors) {
    struct case_t {
        size_t length;
        size_t pos;
        const char* text;
    };
    const case_t cases[] = {
        {0, 0, "bitset range_check: n (which is 0) >= size() (which is 0)"},
        {10, 10, "bitset range_check: n (which is 10) >= size() (which is 10)"},
        {64, 1000, "bitset range_check: n (which is 1000) >= size() (which is 64)"},
    };
    for (const auto& c : cases) {
        bitset b(c.length);
        try {
            b.at(c.pos);
            // Reached only if at() returns. EXPECT_THROW would not show the message, hence the try
            // block that compares the text.
            ADD_FAILURE() << "no error for " << c.pos;
        } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    bitset empty;
    EXPECT_THROW(empty.front(), errors::error);
    EXPECT_THROW(empty.back(), errors::error);
    EXPECT_THROW(empty.pop_back(), errors::error);
    // The failed pop_back must leave the length at 0; lowering it first would wrap it to a huge
    // value.
    EXPECT_EQ(empty.size(), 0u);
    bitset one{true};
    EXPECT_TRUE(one.front());
    EXPECT_TRUE(one.pop_back());
    EXPECT_TRUE(one.empty());
}

TEST(bitset, capacity_rules) {
    bitset appended;
    std::vector<size_t> capacities;
    for (int i = 0; i < 600; ++i) {
        appended.push_back(i % 3 == 0);
        // Notes a capacity only when it changes. Appending starts at 32 and doubles, so the 33rd
        // bit moves to 64 and the 513th to 1024, which holds all 600.
        if (capacities.empty() || capacities.back() != appended.capacity()) {
            capacities.push_back(appended.capacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{32, 64, 128, 256, 512, 1024}));

    bitset three;
    for (int i = 0; i < 3; ++i) {
        three.push_back(true);
    }
    EXPECT_EQ(three.capacity(), 32u);
    EXPECT_EQ(three.size(), 3u);

    struct case_t {
        size_t n;
        size_t capacity;
    };
    // A sized constructor, resize and reserve on an empty set share one rule, rounding up to a
    // multiple of 256: 1 gives 256, 257 gives 512, 1000 gives 1024, and 0 allocates nothing. This
    // differs from the doubling used by push_back.
    for (const case_t& c : {case_t{0, 0}, {1, 256}, {256, 256}, {257, 512}, {1000, 1024}}) {
        EXPECT_EQ(bitset(c.n).capacity(), c.capacity) << c.n;
        bitset grown;
        grown.resize(c.n, true);
        EXPECT_EQ(grown.capacity(), c.capacity) << c.n;
        bitset reserved;
        reserved.reserve(c.n);
        EXPECT_EQ(reserved.capacity(), c.capacity) << c.n;
    }

    // 700 bits round up to 3 * 256 = 768. A smaller reserve, a shorter resize and clear all keep
    // that storage; shrink_to_fit is the call that gives it back, down to no storage for an empty
    // set.
    bitset b(700);
    b.reserve(10);
    EXPECT_EQ(b.capacity(), 768u);
    b.resize(10);
    EXPECT_EQ(b.capacity(), 768u);
    b.shrink_to_fit();
    EXPECT_EQ(b.capacity(), 256u);
    b.clear();
    EXPECT_EQ(b.capacity(), 256u);
    b.shrink_to_fit();
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.data(), nullptr);

    bitset aligned(1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.data()) % bitset::MEM_ALIGNMENT, 0u);
}

TEST(bitset, too_large_requests_leave_the_set_unchanged) {
    bitset b(5, true);
    EXPECT_THROW(b.reserve(NPOS), std::bad_alloc);
    EXPECT_THROW(b.resize(NPOS - 1), std::bad_alloc);
    // Both failures must come before any state changes, so the five ones and the first allocation
    // are still in place.
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(b.count(), 5u);
    EXPECT_EQ(b.capacity(), 256u);
}

TEST(bitset, assign_words_as_from_java) {
    // 5 is binary 101, which sets bits 0 and 2. Bit 63 of the second word is position 64 + 63 =
    // 127, so there are three ones in 128 bits.
    const uint64_t words[] = {5, uint64_t{1} << 63};
    bitset b;
    b.assign(words, 2);
    EXPECT_EQ(b.size(), 128u);
    EXPECT_TRUE(b[0] && b[2] && b[127]);
    EXPECT_EQ(b.count(), 3u);
    EXPECT_EQ(b.rank(2), 2u);
    EXPECT_EQ(b.rank(127), 3u);
    EXPECT_EQ(b.rank(128), NPOS);
    EXPECT_EQ(b.select(1), 0u);
    EXPECT_EQ(b.select(3), 127u);
    EXPECT_EQ(b.select(4), NPOS);
    EXPECT_EQ(b.find_next(2), 127u);
    EXPECT_EQ(b.find_next(127), NPOS);
    EXPECT_EQ(bitset(words, 2), b);

    const std::byte bytes[] = {std::byte{0x81}, std::byte{0x01}};
    bitset from_bytes(bytes, 2);
    EXPECT_EQ(from_bytes.size(), 16u);
    // Bytes fill a word from its low end: 0x81 stays in place and 0x01 moves up by 8 bits, giving
    // 0x0181.
    EXPECT_EQ(from_bytes.data()[0], 0x0181u);
}

TEST(bitset, whole_word_operations_keep_the_tail_zero) {
    bitset b(70);
    b.set();
    EXPECT_EQ(b.count(), 70u);
    // Of the 70 bits, 64 fill word 0 and 6 lie in word 1, so only its low 6 bits may be set.
    EXPECT_EQ(b.data()[1], (uint64_t{1} << 6) - 1);
    // If set() had filled the whole of word 1, bits 70 to 99 would now lie inside the length and
    // the count would be 100.
    b.resize(100, false);
    EXPECT_EQ(b.count(), 70u);
    EXPECT_EQ(b.find_next(69), NPOS);

    // Shortening clears the dropped bits, so growing again never revives them.
    bitset wide(130, true);
    wide.resize(3);
    EXPECT_EQ(wide.data()[0], 7u);
    EXPECT_EQ(wide.data()[1], 0u);
    EXPECT_EQ(wide.data()[2], 0u);
    // Inverts the three ones to zero. Inverting whole words without masking would turn bits 3 to
    // 63 on.
    wide.flip();
    EXPECT_EQ(wide.data()[0], 0u);

    // Copy assignment into larger storage clears what the old contents left.
    bitset target(300, true);
    const bitset source(65, false);
    target = source;
    EXPECT_TRUE(tail_is_zero(target));
    // The storage of the 300-bit set is reused. 65 bits on their own would get a capacity of 256.
    EXPECT_EQ(target.capacity(), 512u);
}

// Lists the positions 0 to n - 1, the ones expected in a fully set set of n bits.
std::vector<size_t> first_n(size_t n) {
    std::vector<size_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = i;
    }
    return v;
}

TEST(bitset, whole_word_operations_clear_bits_written_past_the_length) {
    struct case_t {
        const char* name;
        std::function<void(bitset&)> op;
        std::vector<size_t> expected_ones;
        size_t expected_size;
    };
    // Its length of 80 makes |= and ^= grow the 65-bit set past position 74, where one of the
    // stray bits lies, and bit 70 proves that real bits still come through.
    bitset other(80);
    other.set(70);
    const case_t cases[] = {
        {"set", [](bitset& b) { b.set(); }, first_n(65), 65},
        {"flip twice", [](bitset& b) { b.flip().flip(); }, {3, 64}, 65},
        {"or", [&](bitset& b) { b |= other; }, {3, 64, 70}, 80},
        {"xor", [&](bitset& b) { b ^= other; }, {3, 64, 70}, 80},
        {"and", [&](bitset& b) { b &= bitset(65, true); }, {3, 64}, 65},
        {"grow with false", [](bitset& b) { b.resize(90, false); }, {3, 64}, 90},
        {"shorten", [](bitset& b) { b.resize(65); }, {3, 64}, 65},
        {"reserve and shrink", [](bitset& b) { b.reserve(1000); b.shrink_to_fit(); }, {3, 64}, 65},
        {"copy", [](bitset& b) { b = bitset(b); }, {3, 64}, 65},
        {"copy assign", [](bitset& b) { bitset t(500, true); t = b; b = std::move(t); }, {3, 64}, 65},
        {"assign false", [](bitset& b) { b.assign(70, false); }, {}, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bitset b(65);
        b.set(3);
        b.set(64);
        // Word 1 holds only bit 64 of the 65-bit set, so these stray bits sit at positions 74 and
        // 127. An operation that grows the set to 80 or 90 without clearing them would turn
        // position 74 into a visible one.
        b.data()[1] |= (uint64_t{1} << 10) | (uint64_t{1} << 63);
        c.op(b);
        ASSERT_EQ(b.size(), c.expected_size);
        EXPECT_TRUE(tail_is_zero(b));
        std::vector<size_t> ones;
        // Walks the ones by feeding each result back into find_next, which moves on strictly past
        // it until NPOS ends the loop.
        for (size_t i = b.find_first(); i != NPOS; i = b.find_next(i)) {
            ones.push_back(i);
        }
        EXPECT_EQ(ones, c.expected_ones);
    }

    bitset bytes(8);
    const std::byte one{1};
    // Position 40 is past the length of 8 but in the same word. Assigning a single byte must clear
    // the rest of the word as well as replace byte 0.
    bytes.data()[0] |= uint64_t{1} << 40;
    bytes.assign(&one, 1);
    EXPECT_TRUE(tail_is_zero(bytes));
}

TEST(bitset, combining_sets_of_other_lengths) {
    bitset a{true, false, true};
    bitset b(130);
    b.set(1);
    b.set(129);
    a |= b;
    EXPECT_EQ(a.size(), 130u);
    // The ones are 0 and 2 from a, and 1 and 129 from b.
    EXPECT_EQ(a.count(), 4u);
    EXPECT_TRUE(a[0] && a[1] && a[2] && a[129]);

    bitset shortened(130, true);
    shortened &= bitset{true, false, true};
    EXPECT_EQ(shortened.size(), 3u);
    EXPECT_EQ(shortened.count(), 2u);

    bitset x(200, true);
    x ^= x;
    EXPECT_EQ(x.size(), 200u);
    EXPECT_TRUE(x.none());
}

TEST(bitset, equality_ignores_bits_past_the_length) {
    bitset a(65);
    bitset b(65);
    a.set(64);
    b.set(64);
    // Position 74 is past the length of 65. Comparison, count and find_next take the set as it is
    // and must leave the stray bit out of their results.
    b.data()[1] |= uint64_t{1} << 10;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(b.count(), 1u);
    EXPECT_EQ(b.find_next(64), NPOS);
    b.set(3);
    EXPECT_TRUE(a != b);
    // Both sets are all zero, so only the length tells them apart.
    EXPECT_TRUE(bitset(64) != bitset(65));
}

TEST(bitset, move_leaves_the_source_empty) {
    bitset a(100, true);
    bitset b(std::move(a));
    EXPECT_EQ(b.count(), 100u);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    // The source gives up its storage and its capacity together, so it is left as a plain empty
    // set.
    EXPECT_EQ(a.data(), nullptr);
    // This target already owns storage, so the move assignment has to replace it and not just fill
    // an empty set.
    bitset c(5);
    c = std::move(b);
    EXPECT_EQ(c.size(), 100u);
    EXPECT_EQ(b.capacity(), 0u);
}

}  // namespace
