#include "benchmark/kestwick/command_line.h"

#include <cctype>
#include <exception>
#include <iomanip>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace velmora::benchmark {
namespace {

// A count in base 10 as the standard conversion reads it (leading white
// space and a "+" skipped, anything after the digits ignored), refusing what
// it would silently turn into another number: a minus sign, no digits, or a
// value beyond 64 bits.
std::optional<uint64_t> parse_count(const char* text) {
    const char* c = text;
    while (std::isspace(static_cast<unsigned char>(*c)) != 0) {
        ++c;
    }
    if (*c == '+') {
        ++c;
    }
    if (*c < '0' || *c > '9') {
        return std::nullopt;
    }
    constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        const auto digit = static_cast<uint64_t>(*c - '0');
        if (value > (MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string bad_count(std::string_view what, const char* text) {
    return fmt::format("Wrong {} count: \"{}\" is not a decimal number from 0 to 18446744073709551615", what, text);
}

}  // namespace

std::string default_directory(uint64_t columns, uint64_t rows) {
    return fmt::format("{}_c{}_r{}M", PROGRAM_BASE_NAME, columns, rows / ROWS_FACTOR);
}

std::variant<invocation, refusal> parse_command_line(int argc, const char* const* argv) {
    invocation what;
    what.p.columns = DEFAULT_COLUMNS;
    what.p.rows = DEFAULT_ROWS;
    if (argc < 2 || argc > 5) {
        // Every argument is ignored: the usage, then write, read and a one-column scan.
        what.usage = true;
        what.write = what.read = what.scan = true;
        what.p.directory = default_directory(what.p.columns, what.p.rows);
        return what;
    }
    if (argc > 4) {
        what.p.directory = argv[4];
    }
    if (argc > 3) {
        const std::optional<uint64_t> millions = parse_count(argv[3]);
        if (!millions) {
            return refusal{bad_count("rows", argv[3])};
        }
        if (*millions > std::numeric_limits<uint64_t>::max() / ROWS_FACTOR) {
            return refusal{fmt::format("Wrong rows count: {} millions of rows do not fit 64 bits", *millions)};
        }
        what.p.rows = *millions * ROWS_FACTOR;
    }
    if (argc > 2) {
        const std::optional<uint64_t> columns = parse_count(argv[2]);
        if (!columns) {
            return refusal{bad_count("columns", argv[2])};
        }
        what.p.columns = *columns;
    }
    if (argc <= 4) {
        what.p.directory = default_directory(what.p.columns, what.p.rows);
    }
    for (const char* c = argv[1]; *c != '\0'; ++c) {
        switch (*c) {
            case 'w': what.write = true; break;
            case 'r': what.read = true; break;
            case 's': what.scan = true; break;
            case 'f':
                what.scan = true;
                what.scan_count = what.p.columns;
                break;
            case 'a':
                what.write = what.read = what.scan = true;
                what.scan_count = what.p.columns;
                break;
            default: return refusal{std::string("Wrong operation: ") + *c};
        }
    }
    return what;
}

void print_usage(std::string_view program, std::ostream& out) {
    out << "Usage: " << program << " mode [columns] [rows] [directory]\n"
        << " mode - bitmask from a|w|r|s\n"
        << " a - all operations [default]\n"
        << " w - write table \n"
        << " r - random row read\n"
        << " s - scan 1 column\n"
        << " f - full table scan\n"
        << " directory - benchmark storage directory ["
        << std::quoted(default_directory(DEFAULT_COLUMNS, DEFAULT_ROWS)) << "]\n"
        << " columns - table columns count [" << DEFAULT_COLUMNS << "]\n"
        << " rows - rows count in millions [" << DEFAULT_ROWS / ROWS_FACTOR << "]\n"
        << std::endl;
}

int run(const invocation& what, std::ostream& out) {
    try {
        table::print_header("PARAMETERS", out);
        out << "directory | " << what.p.directory << "\n"
            << "columns   | " << what.p.columns << "\n"
            << "rows      | " << what.p.rows << "\n"
            << std::endl;
        table t(what.p, out);
        if (what.write) {
            out << t.write() << std::endl;
        }
        if (what.read) {
            out << t.read() << std::endl;
        }
        if (what.scan) {
            out << t.scan(what.scan_count) << std::endl;
        }
        return 0;
    } catch (const std::exception& e) {
        out << e.what() << std::endl;
        return 255;
    }
}

int run_kestwick(int argc, const char* const* argv, std::ostream& out) {
    const std::variant<invocation, refusal> parsed = parse_command_line(argc, argv);
    if (const refusal* no = std::get_if<refusal>(&parsed)) {
        out << no->message << std::endl;
        return 255;
    }
    const invocation& what = std::get<invocation>(parsed);
    if (what.usage) {
        // A process may be started without even its own name.
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_BASE_NAME.c_str(), out);
    }
    return run(what, out);
}

}  // namespace velmora::benchmark
