// The segment dump program: prints the schema and every stored row version of
// segment directories, opening each exactly as the engine does (so a missing
// "_index" is rebuilt and replaced atomically, the only change it makes on
// disk). Lines are flushed as they are written, so the lines before a failure
// stay printed. One thread.
#pragma once

#include <filesystem>
#include <ostream>

namespace velmora::tools {

// Prints the header line and every row of the segment in `directory`; a
// directory that is not a readable segment throws (errors::error naming the file).
void print_segment(const std::filesystem::path& directory, std::ostream& out);

// The program: the usage line when no directory is given, else the dump of
// every argument in order, stopping at the first failure. Returns the exit
// status: 0 after the usage line or the dumps, 1 after a failure, whose
// message goes to `err`.
int run_sorrin(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace velmora::tools
