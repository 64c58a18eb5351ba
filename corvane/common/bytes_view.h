// corvane::bytes_view: a non-owning view of bytes, a string view over std::byte
// with character traits of our own (the standard library defines char_traits
// for character types only, not for std::byte). Bytes order as unsigned values.
// A view is valid only while the bytes it points to live; like std::string_view
// it is safe to share read-only.
#pragma once

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <ios>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Gives std::basic_string_view the operations it needs to compare, search and measure sequences of
// std::byte. The order comes from lt(), which compares as unsigned char, so 0x7F sorts before
// 0x80.
struct byte_traits {
    using char_type = std::byte;
    using int_type = int;
    using off_type = std::streamoff;
    using pos_type = std::streampos;
    using state_type = std::mbstate_t;

    static constexpr void assign(char_type& r, const char_type& a) noexcept { r = a; }
    static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
    static constexpr bool lt(char_type a, char_type b) noexcept {
        return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    }

    // Tests lt() both ways on each pair and stops at the first difference. An equal prefix, or n
    // == 0, gives 0; basic_string_view then decides by length, so {01} sorts before {01 00}.
    static constexpr int compare(const char_type* a, const char_type* b, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            if (lt(a[i], b[i])) {
                return -1;
            }
            if (lt(b[i], a[i])) {
                return 1;
            }
        }
        return 0;
    }

    // Counts up to the first zero byte, which must exist or the loop reads past the array. The
    // bytes_view constructors that take a size or a container never come here, so zero bytes
    // inside their data are kept.
    static constexpr std::size_t length(const char_type* s) noexcept {
        std::size_t n = 0;
        while (s[n] != std::byte{0}) {
            ++n;
        }
        return n;
    }

    static constexpr const char_type* find(const char_type* s, std::size_t n, const char_type& a) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] == a) {
                return s + i;
            }
        }
        return nullptr;
    }

    static char_type* move(char_type* dst, const char_type* src, std::size_t n) noexcept {
        // An empty view may hold a null pointer, which memmove must not receive even for a count
        // of zero. The ranges may overlap here, unlike in copy().
        if (n != 0) {
            std::memmove(dst, src, n);
        }
        return dst;
    }
    static char_type* copy(char_type* dst, const char_type* src, std::size_t n) noexcept {
        if (n != 0) {
            std::memcpy(dst, src, n);
        }
        return dst;
    }
    static char_type* assign(char_type* dst, std::size_t n, char_type a) noexcept {
        if (n != 0) {
            std::memset(dst, static_cast<unsigned char>(a), n);
        }
        return dst;
    }

    // Going through unsigned char keeps the result in 0..255, so byte 0xFF becomes 255 and cannot
    // be mistaken for eof(), which is -1.
    static constexpr int_type to_int_type(char_type c) noexcept { return static_cast<unsigned char>(c); }
    static constexpr char_type to_char_type(int_type c) noexcept { return static_cast<char_type>(c); }
    static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
    static constexpr int_type eof() noexcept { return -1; }
    static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
};

class bytes_view : public std::basic_string_view<std::byte, byte_traits> {
public:
    using base_type = std::basic_string_view<std::byte, byte_traits>;

    constexpr bytes_view() noexcept = default;
    constexpr bytes_view(base_type view) noexcept : base_type(view) {}
    constexpr bytes_view(const std::byte* data, std::size_t size) noexcept : base_type(data, size) {}
    // Converts implicitly and keeps only pointer and length, so a reallocation of the vector
    // leaves the view dangling.
    bytes_view(const std::vector<std::byte>& bytes) noexcept : base_type(bytes.data(), bytes.size()) {}
    bytes_view(const std::string& text) noexcept
        : base_type(reinterpret_cast<const std::byte*>(text.data()), text.size()) {}

    // Copies the bytes, so the string outlives the viewed data; being explicit, the copy needs a
    // visible cast.
    explicit operator std::string() const { return std::string(reinterpret_cast<const char*>(data()), size()); }
    explicit operator std::vector<std::byte>() const { return std::vector<std::byte>(begin(), end()); }
};

}  // namespace corvane

namespace velmora {
using corvane::bytes_view;
}  // namespace velmora
