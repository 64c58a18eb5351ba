#include "merge-tree/layout_recovery.h"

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

// Why the layout file cannot be used, if it cannot; its content goes to
// `content`. Its segments are looked for only when asked.
std::optional<std::string> reason_to_pass_over(const std::filesystem::path& tree_directory, const found_layout& found,
                                               layout& content, bool check_segments) {
    try {
        content = load_layout_file(found.path);
        return check_segments ? missing_segment(tree_directory, content) : std::nullopt;
    } catch (const errors::system_error&) {
        throw;
    } catch (const errors::error& e) {
        return e.what();
    }
}

}  // namespace

layout_choice choose_layout(const std::filesystem::path& tree_directory) {
    layout_choice choice;
    choice.highest_on_disk = highest_seqno_on_disk(tree_directory);
    for (found_layout& found : find_layout_files(tree_directory)) {
        // Older files are read too: one that does not read whole was passed
        // over by an earlier open and is still all that is left of what it
        // lists, however many saves came after it. An older one naming a
        // missing segment is only what a failed layout removal leaves behind.
        layout content;
        const bool older = choice.file.has_value();
        std::optional<std::string> reason = reason_to_pass_over(tree_directory, found, content, !older);
        if (reason) {
            logging::error("{}", *reason);
            choice.rejected.push_back({std::move(found), std::move(*reason)});
        } else if (older) {
            choice.older.push_back(std::move(found));
        } else {
            choice.file = std::move(found);
            choice.content = std::move(content);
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
