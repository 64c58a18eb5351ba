// Sequence numbers of a tree's segment directories and layout files: one
// increasing counter per tree, written as plain decimal names under the tree
// directory. make_new_path relies on the caller's lock (the tree's locks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

namespace velmora {

using seqno_t = uint64_t;

}  // namespace velmora

namespace velmora::merge_tree {

// The number a text of decimal digits names: digits only, at least one,
// leading zeros allowed, and the value must fit 64 bits. Inline, so that the
// layout file code can use it without the rest of the engine.
inline std::optional<seqno_t> parse_seqno(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr seqno_t MAX = std::numeric_limits<seqno_t>::max();
    seqno_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const seqno_t digit = static_cast<seqno_t>(c - '0');
        if (value > (MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

class seqno_helper {
public:
    seqno_helper(std::filesystem::path directory, seqno_t next_seqno);
    ~seqno_helper();

    const std::filesystem::path& get_base_directory() const { return directory; }

    // The newest number handed out.
    seqno_t get_stable_seqno() const { return next_seqno - 1; }
    void set_stable_seqno(seqno_t seqno) { next_seqno = seqno + 1; }

    std::filesystem::path make_path(seqno_t seqno) const;
    // errors::error once the next number would be the largest, so that the
    // counter never wraps to names in use.
    std::filesystem::path make_new_path();

    static bool is_valid_path(const std::filesystem::path& path);
    // Throws errors::error when the last component is not a number.
    static seqno_t parse_path(const std::filesystem::path& path);

private:
    std::filesystem::path directory;  // the tree directory
    seqno_t next_seqno;               // the number the next new name takes
};

}  // namespace velmora::merge_tree
