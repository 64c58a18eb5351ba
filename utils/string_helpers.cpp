/*
 * Trims and splits views without copying characters; only the error messages allocate text.
 */
#include "utils/string_helpers.h"

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::utils {

std::string_view ltrim(std::string_view v, std::string_view chars) {
    size_t first = v.find_first_not_of(chars);
    // When v holds nothing but chars, the result is an empty view at v's end, still pointing into
    // v.
    return first == std::string_view::npos ? v.substr(v.size()) : v.substr(first);
}

std::string_view rtrim(std::string_view v, std::string_view chars) {
    size_t last = v.find_last_not_of(chars);
    return last == std::string_view::npos ? v.substr(0, 0) : v.substr(0, last + 1);
}

std::string_view trim(std::string_view v, std::string_view chars) { return rtrim(ltrim(v, chars), chars); }

std::pair<std::string_view, std::string_view> split_two(std::string_view v, char d) {
    size_t n = v.find(d);
    if (n == std::string_view::npos) {
        throw errors::error(fmt::format("Missing delimiter(s) '{}' in string '{}'", d, v));
    }
    // Later delimiters stay in the second part: "a=b=c" gives "a" and "b=c", and "a=" gives an
    // empty second part.
    return {v.substr(0, n), v.substr(n + 1)};
}

namespace detail {

void throw_empty_delimiter(std::string_view v) {
    throw errors::error(fmt::format("Empty delimiter for splitting string '{}'", v));
}

}  // namespace detail

}  // namespace velmora::utils
