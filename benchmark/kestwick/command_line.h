// The table benchmark program: its command line "mode [columns] [rows]
// [directory]", its usage text, and an invocation's printed run. Everything
// goes to the given stream (standard output in the program). One thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "benchmark/kestwick/table.h"

namespace velmora::benchmark {

// Serves only to form the default directory.
inline const std::string PROGRAM_BASE_NAME = "kestwick";

inline constexpr uint64_t DEFAULT_COLUMNS = 50;
inline constexpr uint64_t DEFAULT_ROWS = 1000000;
// The row argument counts millions.
inline constexpr uint64_t ROWS_FACTOR = 1000000;

// "<base name>_c<columns>_r<rows in millions>M", relative to the working directory.
std::string default_directory(uint64_t columns, uint64_t rows);

// The parsed command line: the parameters and the selected runs.
struct invocation {
    params p;
    bool usage = false;  // print the usage text first
    bool write = false;
    bool read = false;
    bool scan = false;
    uint64_t scan_count = 1;  // columns scanned, from column 0
};

// A command line that must not run: the line to print, exit status 255.
struct refusal {
    std::string message;
};

// Numbers are taken first (directory, rows, columns), then the mode letters.
std::variant<invocation, refusal> parse_command_line(int argc, const char* const* argv);

void print_usage(std::string_view program, std::ostream& out);

// Prints the usage when asked, the parameters, then each selected run: its
// header, progress and result table, and an empty line. Returns 0, or 255
// after a failure, whose text ends the output.
int run(const invocation& what, std::ostream& out);

// The program: parse, then run; returns the exit status.
int run_kestwick(int argc, const char* const* argv, std::ostream& out);

}  // namespace velmora::benchmark
