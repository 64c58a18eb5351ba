// Chooses the layout a tree opens with: the newest layout file in its
// directory that reads whole and whose segment directories all exist. Every
// file passed over, newer or older than the one loaded, is reported and is
// never to be deleted, nor the segment directories it may name, so that a
// damaged layout costs no data for as long as it stays on disk. Saves remove
// a superseded layout durably before the segments only it named go, so an
// older layout naming a missing segment is damage too, never a leftover.
// Reads the directory only; one caller at a time per tree directory.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "merge-tree/layout_file.h"

namespace velmora::merge_tree {

// A layout file that could not be used, and why.
struct rejected_layout {
    found_layout file;
    std::string reason;  // "Checksum error in layout file: <path>", "Missing segment: <dir>", ...
};

// The segment directories that layout files passed over may name: never
// deleted by a sweep or a merge, as they may be all that is left of them.
struct kept_segments {
    std::set<seqno_t> named;  // listed by passed-over files that read whole
    // Every number from 1 (the first a tree hands out) up to this one: a file
    // that does not read whole may name any of them, and no other, as a
    // layout takes the number of the last segment directory handed out
    // before it was saved.
    seqno_t up_to = 0;

    bool contains(seqno_t seqno) const { return (seqno != 0 && seqno <= up_to) || named.contains(seqno); }
};

struct layout_choice {
    // The layout loaded and its file; none when no layout file is usable.
    std::optional<found_layout> file;
    layout content;
    // Layout files passed over (damaged or naming a missing segment, above
    // the one loaded or beneath it), newest first.
    std::vector<rejected_layout> rejected;
    // What the files passed over may name.
    kept_segments kept;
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
