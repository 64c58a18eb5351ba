#include "merge-tree/layout_recovery.h"

#include <algorithm>

#include <fmt/format.h>

#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

// Why the layout's segment directories are not all there, if they are not.
std::optional<std::string> missing_segment(const std::filesystem::path& tree_directory, const layout& content) {
    for (const auto& level : content.levels) {
        for (const seqno_t seqno : level) {
            const std::filesystem::path directory = tree_directory / std::to_string(seqno);
            if (!std::filesystem::is_directory(directory)) {
                return "Missing segment: " + directory.string();
            }
        }
    }
    return std::nullopt;
}

// Why the layout file cannot be used, if it cannot; `content` gets what it
// lists when it reads whole.
std::optional<std::string> reason_to_pass_over(const std::filesystem::path& tree_directory, const found_layout& found,
                                               std::optional<layout>& content) {
    try {
        content = load_layout_file(found.path);
        return missing_segment(tree_directory, *content);
    } catch (const errors::system_error&) {
        throw;
    } catch (const errors::error& e) {
        return e.what();
    }
}

void keep_what_it_names(kept_segments& kept, const found_layout& found, const std::optional<layout>& content) {
    if (!content) {
        kept.up_to = std::max(kept.up_to, found.seqno);
        return;
    }
    for (const auto& level : content->levels) {
        kept.named.insert(level.begin(), level.end());
    }
}

}  // namespace

layout_choice choose_layout(const std::filesystem::path& tree_directory) {
    layout_choice choice;
    choice.highest_on_disk = highest_seqno_on_disk(tree_directory);
    for (found_layout& found : find_layout_files(tree_directory)) {
        // Older files are checked as the newest is: one passed over by an
        // earlier open is still all that is left of what it lists, however
        // many saves came after it.
        std::optional<layout> content;
        std::optional<std::string> reason = reason_to_pass_over(tree_directory, found, content);
        if (reason) {
            // One that reads whole beneath the layout in use is most likely a
            // leftover of a removal that failed before its segments went, kept
            // all the same; anything else is damage to what the tree may need.
            if (choice.file && content) {
                logging::warn("{}", *reason);
            } else {
                logging::error("{}", *reason);
            }
            keep_what_it_names(choice.kept, found, content);
            choice.rejected.push_back({std::move(found), std::move(*reason)});
        } else if (choice.file) {
            choice.older.push_back(std::move(found));
        } else {
            choice.file = std::move(found);
            choice.content = std::move(*content);
        }
    }
    return choice;
}

std::string describe_unusable_layouts(const std::filesystem::path& tree_directory,
                                      const std::vector<rejected_layout>& rejected) {
    std::string text = fmt::format("No usable layout file in {}", tree_directory.string());
    for (const auto& r : rejected) {
        text += "; " + r.reason;
    }
    return text;
}

}  // namespace velmora::merge_tree
