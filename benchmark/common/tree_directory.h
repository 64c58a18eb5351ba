// The directory a benchmark writes its merge tree into. A write starts from an
// empty directory, but only a directory that holds nothing but a merge tree's
// own entries is emptied: a mistyped path ("." or someone's files) is refused
// instead of deleted. One thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::benchmark {

// Whether `name` is an entry a merge tree keeps in its directory: "schema",
// "dropped", a layout file "_layout_<n>", a numbered segment directory, or the
// temporary file a cut-short replacement of the schema or a layout leaves. A
// numbered directory is a tree's own only if its contents are a segment's too,
// and only beside the regular file "schema" or "dropped".
bool is_tree_entry(const std::string& name, bool is_directory);

// Whether `name` is a file a segment directory holds: "_schema", a column
// file "<column>.bin", "_tx_ts", "_tombstone", "_index", or the temporary file
// a cut-short write of "_schema" or "_index" leaves.
bool is_segment_entry(const std::string& name);

// Makes `directory` an empty directory: creates it (with its parents, each
// durable in its own parent) when missing, else removes what it holds. Throws
// errors::error, removing nothing, when it is not a directory or holds an
// entry that is not a tree's own, at its top or inside a numbered directory
// (whose files must all be a segment's), or numbered directories without the
// "schema" or "dropped" file of a tree.
void recreate_tree_directory(const std::filesystem::path& directory);

// The bytes of every entry under `directory` that is not a directory (links
// followed): the space the tree takes on disk.
uint64_t size_on_disk(const std::filesystem::path& directory);

}  // namespace velmora::benchmark
