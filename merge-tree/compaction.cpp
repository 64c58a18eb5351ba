#include "merge-tree/compaction.h"

#include <cstdlib>
#include <limits>
#include <utility>

#include "common/config.h"

namespace velmora::merge_tree {

namespace {

void merge_down(tree_state& state, level_t level, size_t desired, tx_timestamp rts, seqno_helper& namer,
                const material_tuple_schema& row_schema, const commit_function& commit) {
    merge_helper helper(state.levels, level, desired);
    helper.merge(namer, rts, row_schema);
    commit(std::optional<merge_helper>(std::move(helper)));
}

}  // namespace

uint64_t level_capacity(level_t level, uint64_t fanout) {
    // A capacity past every possible segment count is as good as infinite,
    // and wrapping around would make a level overflow at once.
    constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
    uint64_t capacity = 1;
    for (level_t i = 0; i < level; ++i) {
        if (fanout != 0 && capacity > MAX / fanout) {
            return MAX;
        }
        capacity *= fanout;
    }
    return capacity;
}

size_t get_max_size(level_t level) {
    static const uint64_t fanout = config::get_config().get_merge_tree_fanout();
    return static_cast<size_t>(level_capacity(level, fanout));
}

void compact_levels(tree_state& state, tx_timestamp rts, seqno_helper& namer, const material_tuple_schema& row_schema,
                    const commit_function& commit) {
    levels_type& levels = state.levels;
    for (level_t a = 0; a < levels.size(); ++a) {
        while (levels[a].size() > get_max_size(a)) {
            if (size_t{a} + 1 == levels.size()) {
                levels.emplace_back();
            }
            if (levels[a + 1].empty()) {
                std::swap(levels[a], levels[a + 1]);
                break;
            }
            const auto desired = static_cast<size_t>(std::rand()) % levels[a].size();
            merge_down(state, a, desired, rts, namer, row_schema, commit);
        }
    }
}

tree_level full_compaction(tree_state& state, tx_timestamp rts, seqno_helper& namer,
                           const material_tuple_schema& row_schema, const commit_function& commit) {
    levels_type& levels = state.levels;
    if (levels.empty()) {
        return {};
    }
    for (level_t i = 0; size_t{i} + 1 < levels.size(); ++i) {
        if (levels[i].empty()) {
            continue;
        }
        if (levels[i + 1].empty()) {
            std::swap(levels[i], levels[i + 1]);
            continue;
        }
        while (!levels[i].empty()) {
            merge_down(state, i, levels[i].size() - 1, rts, namer, row_schema, commit);
        }
    }
    while (levels.back().size() > get_max_size(static_cast<level_t>(levels.size() - 1))) {
        levels.emplace_back();
        std::swap(levels[levels.size() - 2], levels.back());
    }
    return levels.back();
}

}  // namespace velmora::merge_tree
