// Malformed binary tuples: every defect is reported as std::out_of_range with a
// clear message, and no read leaves the tuple. The fuzz loop mutates valid
// tuples at random; run under the sanitizers it also checks memory safety.
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/corvane/tuple/random_tuple.h"

namespace {

using namespace tuple_test;
using parser = binary_tuple_parser;

// Opens the tuple and reads `reads` elements; returns the out_of_range message,
// or "" when everything was read.
std::string failure_of(tuple_num_t n, const std::vector<std::byte>& data, int reads) {
    // Parser construction sits inside the try because opening a tuple already checks its header
    // and offset table. An exception of another type is not caught here and fails the calling
    // test.
    try {
        parser p(n, bytes_view(data));
        for (int i = 0; i < reads; ++i) {
            // The view is dropped. Only whether the call throws matters, and the first throw ends
            // the loop.
            p.get_next();
        }
        return "";
    } catch (const std::out_of_range& e) {
        return e.what();
    }
}

TEST(binary_tuple_malformed, table_of_bad_tuples) {
    struct bad_case {
        const char* name;
        tuple_num_t n;
        std::string hex;
        int reads;
        const char* message;
    };
    const bad_case cases[] = {
        {"empty input", 0, "", 0, "Too short byte buffer"},
        {"empty input with elements", 2, "", 0, "Too short byte buffer"},
        {"offset table cut", 3, "00 01 02", 0, "Too short byte buffer"},
        {"wide offset table cut", 1, "02 01 00 00", 0, "Too short byte buffer"},
        {"value area one byte short", 2, "00 01 03 01 03", 0, "Too short byte buffer"},
        {"last offset past the end", 1, "00 FF 01", 0, "Too short byte buffer"},
        {"decreasing offsets", 3, "00 02 01 03 0A 0B 0C", 2, "Bad element offset"},
        {"earlier offset past the last", 2, "00 05 02 0A 0B", 1, "Bad element offset"},
        {"earlier offset past the end of a wide table", 2, "01 00 01 02 00 0A 0B", 1, "Bad element offset"},
        {"last 8-byte offset of 2^32", 1, "03 00 00 00 00 01 00 00 00", 0, "Too short byte buffer"},
        {"last 8-byte offset of 2^64 - 1", 1, "03 FF FF FF FF FF FF FF FF 0A", 0, "Too short byte buffer"},
        {"last 8-byte offset just past the end", 2,
         "03 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 0A", 0, "Too short byte buffer"},
        {"earlier 8-byte offset above 32 bits", 2,
         "03 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 0A", 1, "Bad element offset"},
        {"read past the last element", 1, "00 01 0A", 2, "No more elements in the tuple"},
        {"read from a tuple of no elements", 0, "00", 1, "No more elements in the tuple"},
        {"negative element count", -1, "00 00", 0, "Negative element count"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.n, from_hex(c.hex), c.reads), c.message);
    }
}

TEST(binary_tuple_malformed, trailing_bytes_are_accepted) {
    // The last offset is 3, so the values are 01 03 07 and the two FF bytes lie beyond the tuple.
    EXPECT_EQ(failure_of(2, from_hex("00 01 03 01 03 07 FF FF"), 2), "");
    // With no elements there is no offset table, and the tuple is the header byte alone.
    EXPECT_EQ(failure_of(0, from_hex("00 FF"), 0), "");
}

TEST(binary_tuple_malformed, every_truncation_is_too_short) {
    random_values random(7);
    for (int iteration = 0; iteration < 50; ++iteration) {
        const std::size_t n = random.below(8) + 1;
        const std::vector<element> row = random.row(n);
        binary_tuple_builder builder(static_cast<tuple_num_t>(n));
        // build returns a reference, so this declaration takes a copy.
        const std::vector<std::byte> tuple = build(builder, row);
        for (std::size_t len = 0; len < tuple.size(); ++len) {
            // The prefix gets its own allocation. A view into the full tuple would hide a read
            // past the cut, as those bytes would still be there.
            const std::vector<std::byte> cut(tuple.begin(), tuple.begin() + static_cast<std::ptrdiff_t>(len));
            // No element is read, so opening must notice even one lost byte. That works because
            // the last offset fixes the full size, and a cut inside the offset table is short as
            // well.
            ASSERT_EQ(failure_of(static_cast<tuple_num_t>(n), cut, 0), "Too short byte buffer") << len;
        }
    }
}

TEST(binary_tuple_malformed, decoders_refuse_other_sizes) {
    using decoder = std::function<void(bytes_view)>;
    struct size_case {
        const char* name;
        decoder decode;
        // Lengths up to 17 that must decode. The test tries none above 17, so a list ending there
        // sets no upper limit.
        std::vector<std::size_t> accepted;
    };
    const size_case cases[] = {
        {"varlen", [](bytes_view b) { parser::get_varlen(b); }, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"bool", [](bytes_view b) { parser::get_bool(b); }, {1}},
        {"int8", [](bytes_view b) { parser::get_int8(b); }, {1}},
        {"int16", [](bytes_view b) { parser::get_int16(b); }, {1, 2}},
        {"int32", [](bytes_view b) { parser::get_int32(b); }, {1, 2, 4}},
        {"int64", [](bytes_view b) { parser::get_int64(b); }, {1, 2, 4, 8}},
        {"float", [](bytes_view b) { parser::get_float(b); }, {4}},
        {"double", [](bytes_view b) { parser::get_double(b); }, {4, 8}},
        {"decimal", [](bytes_view b) { parser::get_decimal(b); }, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"uuid", [](bytes_view b) { parser::get_uuid(b); }, {16}},
        {"date", [](bytes_view b) { parser::get_date(b); }, {3}},
        {"time", [](bytes_view b) { parser::get_time(b); }, {4, 5, 6}},
        {"datetime", [](bytes_view b) { parser::get_date_time(b); }, {7, 8, 9}},
        {"timestamp", [](bytes_view b) { parser::get_timestamp(b); }, {8, 12}},
        {"duration", [](bytes_view b) { parser::get_duration(b); }, {8, 12}},
        {"period", [](bytes_view b) { parser::get_period(b); }, {3, 6, 12}},
    };
    // One fill serves all decoders, so it has to be content that each of them takes at its
    // accepted lengths. Then the length alone decides the outcome.
    const std::vector<std::byte> buffer(17, std::byte{0x11});
    for (const size_case& c : cases) {
        for (std::size_t len = 0; len <= 17; ++len) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(len));
            // Length 0 uses a default view without a buffer. No list accepts 0, so each decoder
            // here must refuse it.
            const bytes_view bytes = len == 0 ? bytes_view() : bytes_view(buffer.data(), len);
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), len) != c.accepted.end();
            if (accepted) {
                EXPECT_NO_THROW(c.decode(bytes));
            } else {
                // A hand-written try is used because the message is checked as well as the type.
                try {
                    c.decode(bytes);
                    ADD_FAILURE() << "accepted";
                } catch (const std::out_of_range& e) {
                    EXPECT_STREQ(e.what(), "Bad element size");
                }
            }
        }
    }
}

// Mutations of valid tuples, parsed and decoded by the row's own types: the
// only exception that may escape is std::out_of_range, and every view the
// parser returns lies inside the input.
TEST(binary_tuple_malformed, fuzzed_tuples_fail_cleanly) {
    // The fixed seed makes a failing iteration repeatable with the same build.
    random_values random(424242);
    int rejected = 0;
    for (int iteration = 0; iteration < 5000; ++iteration) {
        const std::size_t n = random.below(12) + 1;
        const std::vector<element> row = random.row(n);
        binary_tuple_builder builder(static_cast<tuple_num_t>(n));
        std::vector<std::byte> data = build(builder, row);
        const std::size_t mutations = random.below(4) + 1;
        for (std::size_t m = 0; m < mutations; ++m) {
            // below needs an argument of at least 1, and earlier mutations can leave the data
            // empty.
            const std::size_t at = data.empty() ? 0 : random.below(data.size());
            switch (random.below(5)) {
                case 0:
                    if (!data.empty()) {
                        // Flips a single bit. A second flip of the same bit restores it, so some
                        // mutated tuples end up valid.
                        data[at] ^= static_cast<std::byte>(1U << random.below(8));
                    }
                    break;
                case 1:
                    if (!data.empty()) {
                        data[at] = static_cast<std::byte>(random.bits());
                    }
                    break;
                // Also works on empty data, where at is 0 and the insertion point is the end.
                case 2: data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::byte>(random.bits())); break;
                case 3:
                    if (!data.empty()) {
                        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at));
                    }
                    break;
                // at is below the size unless the data is empty, so this only truncates, and 0
                // drops everything.
                default: data.resize(at); break;
            }
        }
        // A private copy of exactly the mutated size, so a read past it is caught.
        const std::vector<std::byte> input(data);
        const std::byte* const begin = input.data();
        const std::byte* const end = input.data() + input.size();
        try {
            // n stays that of the original row, so the count may no longer suit the mutated bytes.
            parser p(static_cast<tuple_num_t>(n), bytes_view(input));
            for (std::size_t i = 0; i < n; ++i) {
                const bytes_view bytes = p.get_next();
                if (!bytes.empty()) {
                    ASSERT_TRUE(bytes.data() >= begin && bytes.data() + bytes.size() <= end) << iteration;
                }
                // row[i] supplies only the type. The decoded value is ignored, since a mutation
                // may have changed it legitimately.
                decode(row[i], bytes);
            }
        } catch (const std::out_of_range&) {
            // Counts a tuple once, whether opening, reading or decoding refused it.
            ++rejected;
        }
    }
    // Most mutations break something; the loop must have seen both outcomes.
    EXPECT_GT(rejected, 0);
    // If every tuple were rejected, the successful paths would go untested.
    EXPECT_LT(rejected, 5000);
}

}  // namespace
