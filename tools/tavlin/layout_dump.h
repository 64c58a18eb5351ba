// The layout dump program: prints one layout file of a merge tree as a table
// of its levels and their segment sequence numbers, with totals and the stored
// checksum (printed, not verified). Every count is checked against the bytes
// there before anything it covers is read or printed, so a truncated or lying
// file prints what was read and then its error. One thread.
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

namespace velmora::tools {

// Separates the columns of the table.
inline constexpr std::string_view sep = " | ";

// A rule as wide as the table.
void print_line(std::ostream& out);

// Reads the whole file and prints the table; a file that cannot be read or
// does not hold a layout throws (errors::error naming the file).
void print_layout(const std::filesystem::path& path, std::ostream& out);

// The program: the usage line when no path is given, else the dump of the
// first argument. Returns the exit status: 0 after the usage line or a dump, 1
// after a failure, whose message goes to `err`.
int run_tavlin(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace velmora::tools
