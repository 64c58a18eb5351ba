// Trimming and splitting of short settings texts (key=value;key=value). Nothing
// is copied: every result is a view into the argument and lives as long as its
// characters. Pure functions, safe from any thread.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::utils {

// Blank and horizontal tab.
inline constexpr std::string_view DEFAULT_TRIM_CHARS = " \t";

std::string_view ltrim(std::string_view v, std::string_view chars = DEFAULT_TRIM_CHARS);
std::string_view rtrim(std::string_view v, std::string_view chars = DEFAULT_TRIM_CHARS);
std::string_view trim(std::string_view v, std::string_view chars = DEFAULT_TRIM_CHARS);

// The parts before and after the first d; throws errors::error when v holds no d.
std::pair<std::string_view, std::string_view> split_two(std::string_view v, char d);

namespace detail {

[[noreturn]] void throw_empty_delimiter(std::string_view v);

}  // namespace detail

// Calls f with every piece of v between delimiters, in order, empty pieces
// included: k delimiters give k + 1 pieces. D is a char or a text; an empty
// text is refused with errors::error, since it would match everywhere.
template <typename D, typename F>
void split_all(std::string_view v, D d, F&& f) {
    if constexpr (std::is_same_v<std::decay_t<D>, char>) {
        for (size_t n = v.find(d); n != std::string_view::npos; n = v.find(d)) {
            f(v.substr(0, n));
            v.remove_prefix(n + 1);
        }
    } else {
        std::string_view delimiter(d);
        if (delimiter.empty()) {
            detail::throw_empty_delimiter(v);
        }
        for (size_t n = v.find(delimiter); n != std::string_view::npos; n = v.find(delimiter)) {
            f(v.substr(0, n));
            v.remove_prefix(n + delimiter.size());
        }
    }
    f(v);
}

}  // namespace velmora::utils
