#include "merge-tree/seqno.h"

#include <string>

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::merge_tree {

seqno_helper::seqno_helper(std::filesystem::path directory, seqno_t next_seqno)
    : directory(std::move(directory)), next_seqno(next_seqno) {}

seqno_helper::~seqno_helper() = default;

std::filesystem::path seqno_helper::make_path(seqno_t seqno) const { return directory / std::to_string(seqno); }

std::filesystem::path seqno_helper::make_new_path() {
    if (next_seqno == std::numeric_limits<seqno_t>::max()) {
        throw errors::error(fmt::format("No sequence number left for a new segment in {}", directory.string()));
    }
    return make_path(next_seqno++);
}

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
