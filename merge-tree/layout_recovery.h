// Chooses the layout a tree opens with: the newest layout file in its
// directory that reads whole and whose segment directories all exist. Files
// passed over (newer ones, and older ones that do not read whole) are
// reported and never to be deleted on that account, so that a damaged layout
// costs no data for as long as it stays on disk. Reads the directory only; one
// caller at a time per tree directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "merge-tree/layout_file.h"

namespace velmora::merge_tree {

// A layout file that could not be used, and why.
struct rejected_layout {
    found_layout file;
    std::string reason;  // "Checksum error in layout file: <path>", "Missing segment: <dir>", ...
};

struct layout_choice {
    // The layout loaded and its file; none when no layout file is usable.
    std::optional<found_layout> file;
    layout content;
    // Layout files passed over (newer ones that are damaged or name a missing
    // segment, older ones that are damaged), newest first. When there are any,
    // the tree's sweeps of unused segment directories and of excessive layout
    // files must not run: what those files list may be all that is left.
    std::vector<rejected_layout> rejected;
    // Usable layout files older than the one loaded (or of its number under
    // another name): the ones a later durable save may delete.
    std::vector<found_layout> older;
    // The highest number on disk (highest_seqno_on_disk): new names go above it.
    seqno_t highest_on_disk = 0;

    // No layout file at all: a new tree, or one whose first save never happened.
    bool no_layout_files() const { return !file && rejected.empty(); }
};

// Walks the layouts newest first and logs each one passed over at ERROR. A
// file that cannot be read at all (a system error) is not passed over but
// thrown: a failing disk is no reason to open an older state.
layout_choice choose_layout(const std::filesystem::path& tree_directory);

// The message for a tree none of whose layout files is usable.
std::string describe_unusable_layouts(const std::filesystem::path& tree_directory,
                                      const std::vector<rejected_layout>& rejected);

}  // namespace velmora::merge_tree
