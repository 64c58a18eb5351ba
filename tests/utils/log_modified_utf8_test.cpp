#include "utils/log_modified_utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using logging::detail::to_modified_utf8;

TEST(log_modified_utf8, conversion_table) {
    struct case_t {
        std::string in;
        std::string out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const case_t cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {std::string("a\0b", 3), "a\xC0\x80" "b"},
        {"\xC3\xA9", "\xC3\xA9"},                          // e acute, 2 bytes
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                  // euro sign, 3 bytes
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},                  // U+FFFF
        {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // U+1F600 as D83D DE00
        {"\xF0\x90\x80\x80", "\xED\xA0\x80\xED\xB0\x80"},  // U+10000 as D800 DC00
        {"\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},  // U+10FFFF as DBFF DFFF
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\x80", fffd},                                    // lone continuation byte
        {"\xC0\x80", fffd + fffd},                         // overlong NUL
        {"\xC1\xBF", fffd + fffd},                         // overlong
        {"\xE0\x80\x80", fffd + fffd + fffd},              // overlong 3-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},              // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},   // above U+10FFFF
        {"\xF5\x80", fffd + fffd},
        {"\xE2\x82", fffd},                                // truncated at the end
        {"\xE2\x82x", fffd + "x"},                         // truncated before ASCII
        {"\xF0\x9F\x98", fffd},
        {"\xF0\x9F\x98\xC3\xA9", fffd + "\xC3\xA9"},        // truncated before a valid sequence
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(to_modified_utf8(c.in), c.out);
    }
}

}  // namespace
