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

}  // namespace

layout_choice choose_layout(const std::filesystem::path& tree_directory) {
    layout_choice choice;
    choice.highest_on_disk = highest_seqno_on_disk(tree_directory);
    for (found_layout& found : find_layout_files(tree_directory)) {
        if (choice.file) {
            choice.older.push_back(std::move(found));
            continue;
        }
        std::optional<std::string> reason;
        try {
            choice.content = load_layout_file(found.path);
            reason = missing_segment(tree_directory, choice.content);
        } catch (const errors::system_error&) {
            throw;
        } catch (const errors::error& e) {
            reason = e.what();
        }
        if (reason) {
            logging::error("{}", *reason);
            choice.rejected.push_back({std::move(found), std::move(*reason)});
            choice.content = layout{};
        } else {
            choice.file = std::move(found);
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
