/*
 * Checks helpers that trim and split string views, mostly through tables of input and expected
 * output. Some trim results are also compared by address, to show that they point into the
 * argument. split_all hands its pieces to a callback, and a small helper gathers them into strings
 * for comparison.
 */
#include "utils/string_helpers.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using namespace std::string_view_literals;
using velmora::utils::ltrim;
using velmora::utils::rtrim;
using velmora::utils::split_all;
using velmora::utils::split_two;
using velmora::utils::trim;

TEST(string_helpers, trim) {
    struct case_t {
        std::string_view text;
        std::string_view trimmed;
    };
    const case_t cases[] = {
        {"  foo  ", "foo"}, {"\tfoo", "foo"}, {"   ", ""}, {"", ""},
        {" a b ", "a b"},   {"foo", "foo"},   {"\t \tx\t", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed) << '"' << c.text << '"';
    }
    EXPECT_EQ(ltrim("  x  "), "x  ");
    EXPECT_EQ(rtrim("  x  "), "  x");
    // The second argument is a set of characters to strip. Trimming stops at the first character
    // outside it from either end, so the inner dash stays.
    EXPECT_EQ(trim("--x-y--", "-"), "x-y");

    // Results are views into the argument.
    std::string_view text = "  foo ";
    // Two spaces are skipped, hence the offset 2; a copied string would have another address.
    EXPECT_EQ(trim(text).data(), text.data() + 2);
    // All of the text is in the set, so the result is empty but still points at the end of the
    // text.
    EXPECT_EQ(ltrim(text, " fo").data(), text.data() + text.size());
}

TEST(string_helpers, split_two) {
    struct case_t {
        std::string_view text;
        std::string_view first;
        std::string_view second;
    };
    // Only the first delimiter splits: a=b=c gives a and b=c. Either side may be empty.
    const case_t cases[] = {
        {"foo=bar", "foo", "bar"}, {"a=b=c", "a", "b=c"}, {"=x", "", "x"}, {"x=", "x", ""}, {"=", "", ""},
    };
    for (const auto& c : cases) {
        auto [first, second] = split_two(c.text, '=');
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

TEST(string_helpers, split_two_without_delimiter) {
    struct case_t {
        std::string_view text;
        const char* error;
    };
    // An empty text is an error as well, unlike a lone delimiter, which gives two empty parts.
    const case_t cases[] = {
        {"foo", "Missing delimiter(s) '=' in string 'foo'"},
        {"", "Missing delimiter(s) '=' in string ''"},
    };
    for (const auto& c : cases) {
        try {
            split_two(c.text, '=');
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Copies each piece into a string, so the result does not depend on text staying alive. The
// delimiter is taken by value as auto, so one helper serves a char, a string_view, a string and a
// literal, which arrives as const char*.
std::vector<std::string> pieces(std::string_view text, auto delimiter) {
    std::vector<std::string> out;
    split_all(text, delimiter, [&out](std::string_view piece) { out.emplace_back(piece); });
    return out;
}

TEST(string_helpers, split_all) {
    using list = std::vector<std::string>;
    struct case_t {
        std::string_view text;
        list expected;
    };
    // A text with n delimiters gives n + 1 pieces, so ;; gives three empty ones and an empty text
    // gives one.
    const case_t by_char[] = {
        {"foo;bar", {"foo", "bar"}}, {"foo;bar;", {"foo", "bar", ""}}, {"foo", {"foo"}},
        {"", {""}},                  {";;", {"", "", ""}},             {";a", {"", "a"}},
    };
    for (const auto& c : by_char) {
        EXPECT_EQ(pieces(c.text, ';'), c.expected) << c.text;
        EXPECT_EQ(pieces(c.text, ";"sv), c.expected) << c.text;
    }

    // A delimiter of several characters is skipped whole.
    const case_t by_text[] = {
        {"a::b::c", {"a", "b", "c"}}, {"::a::", {"", "a", ""}}, {"a:b", {"a:b"}},
        {":::", {"", ":"}},           {"", {""}},               {"x::::y", {"x", "", "y"}},
    };
    // Matching runs from the left without overlap: ::: matches at 0 and leaves one colon, while
    // x::::y holds two matches with an empty piece between them.
    for (const auto& c : by_text) {
        EXPECT_EQ(pieces(c.text, "::"sv), c.expected) << c.text;
        EXPECT_EQ(pieces(c.text, std::string("::")), c.expected) << c.text;
        EXPECT_EQ(pieces(c.text, "::"), c.expected) << c.text;
    }
}

TEST(string_helpers, split_all_refuses_an_empty_delimiter) {
    for (std::string_view text : {"abc"sv, ""sv}) {
        int calls = 0;
        EXPECT_THROW(split_all(text, ""sv, [&calls](std::string_view) { ++calls; }), errors::error);
        // The delimiter has to be checked before the first piece is passed on, even for an empty
        // text, which otherwise gives one piece.
        EXPECT_EQ(calls, 0);
    }
    try {
        split_all("abc", "", [](std::string_view) {});
        ADD_FAILURE() << "no error";
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "Empty delimiter for splitting string 'abc'");
    }
}

}  // namespace
