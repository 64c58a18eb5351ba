// The tree's state on disk: saving and committing layouts, recovery at open
// and the sweeps of files no state refers to.
#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "merge-tree/layout_file.h"
#include "merge-tree/layout_recovery.h"
#include "merge-tree/merge_tree.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"
#include "utils/file.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

layout layout_of(const tree_state& state) {
    layout content;
    content.levels.reserve(state.levels.size());
    for (const auto& level : state.levels) {
        auto& seqnos = content.levels.emplace_back();
        seqnos.reserve(level.size());
        for (const auto& seg : level) {
            seqnos.push_back(seg->get_seqno());
        }
    }
    content.last_persisted = state.last_persisted;
    return content;
}

// What replace_file leaves behind when a save is cut short: "_layout_<n>_tmp".
bool is_layout_temporary(const std::string& name) {
    constexpr std::string_view SUFFIX = "_tmp";
    if (name.size() <= SUFFIX.size() || name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) {
        return false;
    }
    return is_layout_file(name.substr(0, name.size() - SUFFIX.size()));
}

}  // namespace

tree_state_ptr merge_tree::get_state() const {
    std::lock_guard lock(state_mutex);
    return current_state;
}

void merge_tree::update_state(tree_state_ptr state) {
    std::lock_guard lock(state_mutex);
    current_state.swap(state);
    // The old state (and maybe retired segments with it) goes outside the lock.
}

void merge_tree::save_layout(const tree_state& state) {
    const std::filesystem::path path = make_layout_name(storage_dir, namer.get_stable_seqno());
    save_layout_file(path, layout_of(state));
    superseded_layouts.erase(std::remove(superseded_layouts.begin(), superseded_layouts.end(), path),
                             superseded_layouts.end());
    if (current_layout && *current_layout != path) {
        superseded_layouts.push_back(*current_layout);
    }
    current_layout = path;
}

void merge_tree::commit(const tree_state& state, std::optional<merge_helper> helper) {
    save_layout(state);
    if (helper) {
        const auto& disposed = helper->get_disposed();
        replaced_segments.insert(replaced_segments.end(), disposed.begin(), disposed.end());
    }
    remove_excessive_layouts();
}

commit_function merge_tree::commit_to(const tree_state& state) {
    return [this, &state](std::optional<merge_helper> helper) { commit(state, std::move(helper)); };
}

void merge_tree::retire_replaced_segments() {
    unlisted_segments.insert(unlisted_segments.end(), replaced_segments.begin(), replaced_segments.end());
    replaced_segments.clear();
    // Only superseded layouts can name a replaced segment. Once they are
    // durably gone no file names it, so no layout left on disk ever names a
    // missing segment unless it is damaged.
    if (!superseded_layouts.empty()) {
        return;
    }
    for (const auto& seg : unlisted_segments) {
        if (!kept.contains(seg->get_seqno())) {
            seg->set_remove_when_disposed();
        }
    }
    unlisted_segments.clear();
}

void merge_tree::remove_excessive_layouts() {
    std::vector<std::filesystem::path> left;
    for (const auto& path : superseded_layouts) {
        try {
            remove_layout_file(path);
        } catch (const errors::system_error& e) {
            // The newer layout wins whether or not this one goes; try again later.
            logging::warn("Could not remove layout file {}: {}", path.string(), e.what());
            left.push_back(path);
        }
    }
    if (left.size() == superseded_layouts.size()) {
        return;
    }
    // The removals are durable before any segment that only they named goes.
    try {
        utils::sync_directory(storage_dir);
    } catch (const errors::system_error& e) {
        // All stay listed: removing again finds nothing, and syncing again makes it durable.
        logging::warn("Could not sync {} after removing layout files: {}", storage_dir.string(), e.what());
        return;
    }
    superseded_layouts = std::move(left);
}

void merge_tree::remove_unused_segments(const tree_state& state) {
    std::set<seqno_t> used;
    for (const auto& level : state.levels) {
        for (const auto& seg : level) {
            used.insert(seg->get_seqno());
        }
    }
    std::vector<std::filesystem::path> unused;
    for (const auto& entry : std::filesystem::directory_iterator(storage_dir)) {
        const std::string name = entry.path().filename().string();
        const std::optional<seqno_t> seqno = parse_seqno(name);
        if ((seqno && !used.contains(*seqno) && !kept.contains(*seqno)) ||
            (!entry.is_directory() && is_layout_temporary(name))) {
            unused.push_back(entry.path());
        }
    }
    for (const auto& path : unused) {
        utils::failpoint::check("segment.before_remove");
        std::filesystem::remove_all(path);
    }
}

void merge_tree::recover() {
    layout_choice choice = choose_layout(storage_dir);
    if (!choice.file && !choice.rejected.empty()) {
        throw errors::error(describe_unusable_layouts(storage_dir, choice.rejected));
    }
    if (choice.highest_on_disk >= MAX_LAYOUT_SEQNO) {
        throw errors::error(fmt::format("No sequence number left in {}: {} is taken", storage_dir.string(),
                                        choice.highest_on_disk));
    }
    // What a layout passed over lists may be all that is left of it.
    kept = std::move(choice.kept);

    auto state = std::make_shared<tree_state>();
    if (choice.file) {
        for (const auto& seqnos : choice.content.levels) {
            auto& level = state->levels.emplace_back();
            level.reserve(seqnos.size());
            for (const seqno_t seqno : seqnos) {
                level.push_back(std::make_shared<segment>(namer.make_path(seqno)));
            }
        }
        state->last_persisted = choice.content.last_persisted;
        current_layout = choice.file->path;
    }
    // New names go above everything on disk; a save must not reuse the
    // number of a layout file passed over.
    seqno_t stable = choice.highest_on_disk;
    for (const auto& r : choice.rejected) {
        if (r.file.seqno == stable) {
            ++stable;
        }
    }
    namer.set_stable_seqno(stable);
    for (auto& older : choice.older) {
        superseded_layouts.push_back(std::move(older.path));
    }
    // Levels over capacity (a compaction cut short) are merged down now; when
    // that fails the tree opens with the state loaded, and the directories
    // that the layouts saved meanwhile list stay for a later sweep.
    bool compacted = true;
    if (!state->levels.empty()) {
        auto changed = std::make_shared<tree_state>(*state);
        try {
            compact_levels(*changed, get_low_watermark(), namer, get_row_material_schema(), commit_to(*changed));
            state = std::move(changed);
            retire_replaced_segments();
        } catch (const std::exception& e) {
            logging::error("Compaction of {} at open failed: {}", storage_dir.string(), e.what());
            replaced_segments.clear();
            compacted = false;
        }
    }
    remove_excessive_layouts();
    // An older layout that is still there may name what the state does not;
    // the sweep waits for an open that removes it.
    if (compacted && superseded_layouts.empty()) {
        remove_unused_segments(*state);
    }
    update_state(std::move(state));
}

}  // namespace velmora::merge_tree
