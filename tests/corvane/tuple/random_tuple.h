// Random rows of every binary tuple element type for the property and fuzz
// tests: generation of valid values, writing a row through the builder, and
// reading one element back by its type.
#pragma once

#include <bit>
#include <cstdint>
#include <random>
#include <variant>
#include <vector>

#include "corvane/tuple/binary_tuple_builder.h"
#include "corvane/tuple/binary_tuple_parser.h"
#include "tests/corvane/tuple/tuple_test_util.h"

namespace tuple_test {

using namespace corvane;

// One element; varlen bytes are owned here, std::monostate is NULL.
using element = std::variant<std::monostate, bool, std::int8_t, std::int16_t, std::int32_t, std::int64_t, float,
                             double, big_integer, big_decimal, uuid, corvane_date, corvane_time, corvane_date_time,
                             corvane_timestamp, corvane_period, corvane_duration, std::vector<std::byte>>;

// There are 18 kinds, numbered 0 to 17 by their position in the variant. make uses the same
// numbers, so reordering the alternatives means renumbering its cases.
constexpr std::size_t ELEMENT_KINDS = std::variant_size_v<element>;

// Every draw advances one shared engine, so adding, removing or reordering calls changes all later
// values for a given seed. Sequences may also differ between standard libraries, because the
// distributions are implementation-defined.
class random_values {
public:
    explicit random_values(std::uint64_t seed) : rng(seed) {}

    std::uint64_t bits() { return rng(); }
    // Uniform over 0 to n - 1. n must be at least 1, as 0 wraps around and gives the full 64-bit
    // range.
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
    // Both bounds are inclusive, and lo must not exceed hi.
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    }

    // An integer whose magnitude is spread over every width.
    template <typename T>
    T integer() {
        // Picks 1 to all bits of T with equal chance. A plain uniform draw would almost never give
        // a small value, leaving the shorter encodings of wide types untested.
        const unsigned width = static_cast<unsigned>(below(sizeof(T) * 8)) + 1;
        const auto raw = static_cast<std::int64_t>(bits());
        // The signed shift keeps the top width bits and extends the sign. Width 3 shifts by 61 and
        // gives -4 to 3, so top bits 101 become -3. Width never exceeds the size of T, so the cast
        // loses nothing.
        return static_cast<T>(width >= 64 ? raw : raw >> (64 - width));
    }

    std::vector<std::byte> bytes(std::size_t n) {
        std::vector<std::byte> out(n);
        for (std::byte& b : out) {
            // Keeps the low 8 bits of each draw.
            b = static_cast<std::byte>(bits());
        }
        return out;
    }

    corvane_time time() {
        const auto hour = static_cast<std::int8_t>(below(24));
        const auto minute = static_cast<std::int8_t>(below(60));
        const auto second = static_cast<std::int8_t>(below(60));
        std::int32_t nano = static_cast<std::int32_t>(below(1000000000));
        // Rounds a third of the times to milliseconds and a third to microseconds, so that
        // gauge_time meets different precisions. For example, 123456789 becomes 123000000 or
        // 123456000. Without this, nearly all times would need full nanoseconds.
        switch (below(3)) {
            case 0: nano = nano / 1000000 * 1000000; break;
            case 1: nano = nano / 1000 * 1000; break;
            default: break;
        }
        return corvane_time(hour, minute, second, nano);
    }

    // The day is drawn independently of the month, so month 2 with day 31 can occur. Callers must
    // not rely on a real calendar date.
    corvane_date date() {
        return corvane_date(static_cast<std::int32_t>(between(-16384, 16383)), static_cast<std::int8_t>(between(1, 12)),
                            static_cast<std::int8_t>(between(1, 31)));
    }

    // A uniform draw would hit 0 once in a billion, so a quarter of the results are forced to 0 to
    // cover values without a fraction.
    std::int32_t nanos() { return below(4) == 0 ? 0 : static_cast<std::int32_t>(below(1000000000)); }

    // Builds a value of the alternative with index kind. A kind without its own case falls to the
    // default and yields varlen bytes, so a new alternative needs a case here or it is silently
    // never generated.
    element make(std::size_t kind) {
        switch (kind) {
            case 0: return std::monostate{};
            case 1: return below(2) == 1;
            case 2: return integer<std::int8_t>();
            case 3: return integer<std::int16_t>();
            case 4: return integer<std::int32_t>();
            case 5: return integer<std::int64_t>();
            case 6: return std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
            // Any bit pattern is allowed, including NaN, infinities and negative zero.
            case 7:
                // Half of the doubles are widened floats, which can be stored in 4 bytes. Random
                // 64-bit patterns rarely fit a float, so they cover the 8-byte form.
                return below(2) == 0 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits())))
                                     : std::bit_cast<double>(bits());
            case 8: return number();
            case 9: {
                big_integer magnitude = number();
                // Drawn through integer, so small scales of either sign are common.
                const auto scale = static_cast<std::int16_t>(integer<std::int16_t>());
                return big_decimal(std::move(magnitude), scale);
            }
            case 10: return uuid(static_cast<std::int64_t>(bits()), static_cast<std::int64_t>(bits()));
            case 11: return date();
            case 12: return time();
            case 13: return corvane_date_time(date(), time());
            case 14: return corvane_timestamp(static_cast<std::int64_t>(bits()), nanos());
            case 15: return corvane_period(integer<std::int32_t>(), integer<std::int32_t>(), integer<std::int32_t>());
            case 16: return corvane_duration(integer<std::int64_t>(), nanos());
            default: {
                // Mostly short, sometimes long enough to switch the entry width.
                const std::uint64_t roll = below(100);
                // Of 100 rolls, 80 give 0 to 19 bytes, 17 give up to 299 and 3 give up to 69999.
                // The longer ones push the value area past 255 and 65535, where offsets grow to 2
                // and 4 bytes.
                const std::size_t n = roll < 80 ? below(20) : roll < 97 ? below(300) : below(70000);
                std::vector<std::byte> v = bytes(n);
                // A leading 0x80 would otherwise turn up about once in 256 values. The n > 0 test
                // must come first, because an empty vector has no v[0].
                if (n > 0 && below(4) == 0) {
                    v[0] = std::byte{0x80};
                }
                return v;
            }
        }
    }

    // Each kind, NULL included, is equally likely at each position. n may be 0 and gives an empty
    // row.
    std::vector<element> row(std::size_t n) {
        std::vector<element> out;
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(make(below(ELEMENT_KINDS)));
        }
        return out;
    }

private:
    // Draws 1 to 40 bytes, never none. Zero is possible, for instance from a single 00 byte, and
    // it matters for decimals in reads_back_as.
    big_integer number() {
        const std::vector<std::byte> b = bytes(below(40) + 1);
        return big_integer(b.data(), b.size());
    }

    // Copying a random_values copies this state, and both objects then produce the same sequence.
    std::mt19937_64 rng;
};

// Merges several lambdas into one visitor. The using line puts their call operators into one
// overload set, without which a call would be ambiguous. Keep a lambda for each small integer
// type: if the int8 one were missing, integral promotion would quietly pick the int32 one.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
// Lets overloaded{...} deduce its base types from the lambdas, whose types cannot be written out.
template <class... F>
overloaded(F...) -> overloaded<F...>;

// The bytes the element takes in the value area.
inline tuple_size_t gauge(const element& e) {
    using B = binary_tuple_builder;
    // All lambdas must return the same type, hence the explicit return type for NULL, whose plain
    // 0 would be an int. NULL takes no value bytes and only occupies an offset entry.
    return std::visit(overloaded{
                          [](std::monostate) -> tuple_size_t { return 0; },
                          [](bool) { return B::gauge_bool(); },
                          [](std::int8_t) { return B::gauge_int8(); },
                          [](std::int16_t v) { return B::gauge_int16(v); },
                          [](std::int32_t v) { return B::gauge_int32(v); },
                          [](std::int64_t v) { return B::gauge_int64(v); },
                          [](float) { return B::gauge_float(); },
                          [](double v) { return B::gauge_double(v); },
                          [](const big_integer& v) { return B::gauge_number(v); },
                          [](const big_decimal& v) { return B::gauge_number(v); },
                          [](const uuid&) { return B::gauge_uuid(); },
                          [](const corvane_date&) { return B::gauge_date(); },
                          [](const corvane_time& v) { return B::gauge_time(v); },
                          [](const corvane_date_time& v) { return B::gauge_date_time(v); },
                          [](const corvane_timestamp& v) { return B::gauge_timestamp(v); },
                          [](const corvane_period& v) { return B::gauge_period(v); },
                          [](const corvane_duration& v) { return B::gauge_duration(v); },
                          [](const std::vector<std::byte>& v) { return B::gauge_varlen(bytes_view(v)); },
                      },
                      e);
}

// First pass over a row. The builder learns the size of each element here and has to see the same
// elements, in the same order, that append writes later.
inline void claim(binary_tuple_builder& b, const element& e) {
    std::visit(overloaded{
                   [&](std::monostate) { b.claim_null(); },
                   [&](bool v) { b.claim_bool(v); },
                   [&](std::int8_t v) { b.claim_int8(v); },
                   [&](std::int16_t v) { b.claim_int16(v); },
                   [&](std::int32_t v) { b.claim_int32(v); },
                   [&](std::int64_t v) { b.claim_int64(v); },
                   [&](float v) { b.claim_float(v); },
                   [&](double v) { b.claim_double(v); },
                   [&](const big_integer& v) { b.claim_number(v); },
                   [&](const big_decimal& v) { b.claim_number(v); },
                   [&](const uuid& v) { b.claim_uuid(v); },
                   [&](const corvane_date& v) { b.claim_date(v); },
                   [&](const corvane_time& v) { b.claim_time(v); },
                   [&](const corvane_date_time& v) { b.claim_date_time(v); },
                   [&](const corvane_timestamp& v) { b.claim_timestamp(v); },
                   [&](const corvane_period& v) { b.claim_period(v); },
                   [&](const corvane_duration& v) { b.claim_duration(v); },
                   [&](const std::vector<std::byte>& v) { b.claim_varlen(bytes_view(v)); },
               },
               e);
}

// Second pass, valid only after layout. Each alternative must call the counterpart of its claim,
// or the space reserved would not match the bytes written.
inline void append(binary_tuple_builder& b, const element& e) {
    std::visit(overloaded{
                   [&](std::monostate) { b.append_null(); },
                   [&](bool v) { b.append_bool(v); },
                   [&](std::int8_t v) { b.append_int8(v); },
                   [&](std::int16_t v) { b.append_int16(v); },
                   [&](std::int32_t v) { b.append_int32(v); },
                   [&](std::int64_t v) { b.append_int64(v); },
                   [&](float v) { b.append_float(v); },
                   [&](double v) { b.append_double(v); },
                   [&](const big_integer& v) { b.append_number(v); },
                   [&](const big_decimal& v) { b.append_number(v); },
                   [&](const uuid& v) { b.append_uuid(v); },
                   [&](const corvane_date& v) { b.append_date(v); },
                   [&](const corvane_time& v) { b.append_time(v); },
                   [&](const corvane_date_time& v) { b.append_date_time(v); },
                   [&](const corvane_timestamp& v) { b.append_timestamp(v); },
                   [&](const corvane_period& v) { b.append_period(v); },
                   [&](const corvane_duration& v) { b.append_duration(v); },
                   [&](const std::vector<std::byte>& v) { b.append_varlen(bytes_view(v)); },
               },
               e);
}

// Writes a whole row in two passes. The row must have as many elements as the builder was
// constructed for. The result is a reference, so use it while the builder lives and before the
// next build on it, or copy it first.
inline const std::vector<std::byte>& build(binary_tuple_builder& b, const std::vector<element>& row) {
    // Begins a new tuple, which lets one builder serve several rows.
    b.start();
    for (const element& e : row) {
        claim(b, e);
    }
    // The offset width depends on the sum of all claims, so layout has to follow the last claim
    // and precede the first append. A sum of 255 gives 1-byte offsets and 256 gives 2-byte ones.
    b.layout();
    for (const element& e : row) {
        append(b, e);
    }
    return b.build();
}

// Reads `bytes` as the type of `like`; the result holds the same alternative.
inline element decode(const element& like, bytes_view bytes) {
    using P = binary_tuple_parser;
    // A view with no data pointer stands for NULL, whatever the expected type. An empty view with
    // a pointer is still passed to the decoder.
    if (bytes.empty() && bytes.data() == nullptr) {
        return std::monostate{};
    }
    // The bytes carry no type, so like selects the decoder and its value is ignored. If like is
    // NULL, the bytes are not examined, so a caller that cares must check their size itself.
    return std::visit(overloaded{
                          [&](std::monostate) -> element { return std::monostate{}; },
                          [&](bool) -> element { return P::get_bool(bytes); },
                          [&](std::int8_t) -> element { return P::get_int8(bytes); },
                          [&](std::int16_t) -> element { return P::get_int16(bytes); },
                          [&](std::int32_t) -> element { return P::get_int32(bytes); },
                          [&](std::int64_t) -> element { return P::get_int64(bytes); },
                          [&](float) -> element { return P::get_float(bytes); },
                          [&](double) -> element { return P::get_double(bytes); },
                          [&](const big_integer&) -> element { return P::get_number(bytes); },
                          [&](const big_decimal&) -> element { return P::get_decimal(bytes); },
                          [&](const uuid&) -> element { return P::get_uuid(bytes); },
                          [&](const corvane_date&) -> element { return P::get_date(bytes); },
                          [&](const corvane_time&) -> element { return P::get_time(bytes); },
                          [&](const corvane_date_time&) -> element { return P::get_date_time(bytes); },
                          [&](const corvane_timestamp&) -> element { return P::get_timestamp(bytes); },
                          [&](const corvane_period&) -> element { return P::get_period(bytes); },
                          [&](const corvane_duration&) -> element { return P::get_duration(bytes); },
                          [&](const std::vector<std::byte>&) -> element {
                              const bytes_view v = P::get_varlen(bytes);
                              // Copies the viewed bytes, so the element stays valid after the
                              // tuple is gone.
                              return std::vector<std::byte>(v.begin(), v.end());
                          },
                      },
                      like);
}

// What the reader gives back for `e`: the element itself, except that a zero
// decimal comes back with scale 0.
inline bool reads_back_as(const element& e, const element& got) {
    // Must come before std::get, which throws when the alternatives differ. It also catches a
    // value that came back as NULL.
    if (e.index() != got.index()) {
        return false;
    }
    return std::visit(
        [&](const auto& expected) {
            using T = std::decay_t<decltype(expected)>;
            // T is the alternative held by e, and the index check ensures got holds it too.
            const T& actual = std::get<T>(got);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, std::vector<std::byte>>) {
                return expected == actual;
            } else if constexpr (std::is_same_v<T, big_decimal>) {
                // A generated zero may have any scale. Zero with scale 5 is expected back as zero
                // with scale 0, so comparing it directly would fail.
                return expected.is_zero() ? actual.is_zero() && actual.get_scale() == 0 : same(expected, actual);
            } else {
                // Floats and doubles may be NaN, which == finds unequal to itself, so same has to
                // treat a NaN that was read back as a match.
                return same(expected, actual);
            }
        },
        e);
}

}  // namespace tuple_test
