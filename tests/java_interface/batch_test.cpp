#include "java_interface/batch.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace velmora::jni {
namespace {

void put(std::vector<std::byte>& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; i++) {
        out.push_back(static_cast<std::byte>(v >> (8 * i)));
    }
}

void record(std::vector<std::byte>& out, std::int32_t op, std::int32_t size, std::int64_t least, std::int64_t most,
            std::size_t bytes) {
    put(out, static_cast<std::uint32_t>(op), 4);
    put(out, static_cast<std::uint32_t>(size), 4);
    put(out, static_cast<std::uint64_t>(least), 8);
    put(out, static_cast<std::uint64_t>(most), 8);
    for (std::size_t i = 0; i < bytes; i++) {
        out.push_back(static_cast<std::byte>(i + 1));
    }
}

std::vector<std::byte> header(std::int32_t count) {
    std::vector<std::byte> out;
    put(out, static_cast<std::uint32_t>(count), 4);
    return out;
}

corvane::bytes_view view(const std::vector<std::byte>& b) { return {b.data(), b.size()}; }

TEST(parse_batch, reads_records_in_order_with_their_halves_and_bytes) {
    std::vector<std::byte> b = header(3);
    record(b, -1, 2, 11, 12, 2);
    record(b, 0, 0, -1, -2, 0);
    record(b, 5, 3, 31, 32, 3);
    b.push_back(std::byte{0x7F});  // bytes past the last record are not read
    const std::vector<batch_record> records = parse_batch(view(b));
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(batch_record::REMOVE, records[0].operation);
    EXPECT_EQ(12, records[0].rowid.get_most_significant_bits());
    EXPECT_EQ(11, records[0].rowid.get_least_significant_bits());
    EXPECT_EQ(2u, records[0].bytes.size());
    EXPECT_EQ(b.data() + 4 + 24, records[0].bytes.data());
    EXPECT_EQ(-2, records[1].rowid.get_most_significant_bits());
    EXPECT_EQ(-1, records[1].rowid.get_least_significant_bits());
    EXPECT_TRUE(records[1].bytes.empty());
    EXPECT_EQ(5, records[2].operation);
    EXPECT_EQ(std::byte{3}, records[2].bytes[2]);
}

TEST(parse_batch, count_of_zero_or_less_has_no_records) {
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        std::vector<std::byte> b = header(count);
        record(b, 0, 1, 0, 0, 1);
        EXPECT_TRUE(parse_batch(view(b)).empty()) << count;
    }
}

TEST(parse_batch, refuses_every_frame_that_runs_past_the_bytes) {
    struct bad_case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    std::vector<bad_case> cases;
    cases.push_back({"no count", {std::byte{1}, std::byte{0}}, "Truncated batch: 2 bytes hold no record count"});
    cases.push_back({"count beyond the bytes", header(1), "Truncated batch: 1 records cannot fit in 4 bytes"});
    cases.push_back({"huge count", header(INT32_MAX), "Truncated batch: 2147483647 records cannot fit in 4 bytes"});
    {
        std::vector<std::byte> b = header(1);
        record(b, 0, 5, 0, 0, 4);
        cases.push_back({"last record short", b, "Truncated batch: record 0 of 5 bytes at offset 4 runs past 32 bytes"});
    }
    {
        std::vector<std::byte> b = header(1);
        record(b, 0, -1, 0, 0, 0);
        cases.push_back({"negative size", b, "Truncated batch: record 0 of -1 bytes at offset 4 runs past 28 bytes"});
    }
    {
        std::vector<std::byte> b = header(2);
        record(b, 0, 1, 0, 0, 1);
        record(b, 0, 0, 0, 0, 0);
        b.pop_back();
        cases.push_back({"second header cut", b,
                         "Truncated batch: record 1 at offset 29 has no room for its header"});
    }
    for (const bad_case& c : cases) {
        try {
            parse_batch(view(c.bytes));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const errors::error& e) {
            EXPECT_EQ(c.message, e.what()) << c.name;
        }
    }
}

}  // namespace
}  // namespace velmora::jni
