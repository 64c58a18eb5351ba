/*
 * Converts between sequence numbers and directory entry names. parse_seqno does the strict digit
 * check that both path functions share: one reports failure as false, the other throws. Only the
 * last path component is examined, not the disk.
 */
#include "merge-tree/seqno.h"

#include <limits>
#include <string>

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::merge_tree {

std::optional<seqno_t> parse_seqno(std::string_view text) {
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
        // Tests before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 passes and gives the maximum, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

seqno_helper::seqno_helper(std::filesystem::path directory, seqno_t next_seqno)
    : directory(std::move(directory)), next_seqno(next_seqno) {}

seqno_helper::~seqno_helper() = default;

std::filesystem::path seqno_helper::make_path(seqno_t seqno) const { return directory / std::to_string(seqno); }

// Uses the current number, then advances, so get_stable_seqno() afterwards returns the one just
// used.
std::filesystem::path seqno_helper::make_new_path() { return make_path(next_seqno++); }

bool seqno_helper::is_valid_path(const std::filesystem::path& path) {
    return parse_seqno(path.filename().string()).has_value();
}

seqno_t seqno_helper::parse_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::optional<seqno_t> seqno = parse_seqno(name);
    if (!seqno) {
        throw errors::error(fmt::format("Could not parse segment name \"{}\"", name));
    }
    return *seqno;
}

}  // namespace velmora::merge_tree
