#include "benchmark/wrenfold/driver.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>

#include "benchmark/wrenfold/taxi_benchmark.h"

namespace velmora::benchmark {
namespace {

void print_usage(const char* program, std::ostream& err) {
    err << "Usage: " << program << " write <directory> <megabytes>\n"
        << "       " << program << " read <directory>\n";
}

// A whole argument holding a finite, non-negative decimal number.
bool parse_megabytes(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(value) && value >= 0;
}

}  // namespace

int run_wrenfold(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // A process may be started without even its own name.
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "wrenfold";
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write" && argc == 4) {
            double megabytes = 0;
            if (!parse_megabytes(argv[3], megabytes)) {
                err << "Wrong size: \"" << argv[3] << "\" is not a number of megabytes\n";
                return 1;
            }
            do_write_benchmark(argv[2], megabytes, out);
            return 0;
        }
        if (command == "read" && argc == 3) {
            if (!has_taxi_drives_merge_tree(argv[2])) {
                err << std::filesystem::path(argv[2]) << " holds no taxi-rides merge tree\n";
                return 1;
            }
            do_read_benchmark(argv[2], out);
            return 0;
        }
    } catch (const std::exception& e) {
        out.flush();
        err << "An exception occurred:\n:" << e.what() << "\n";
        return 1;
    }
    print_usage(program, err);
    return 2;
}

}  // namespace velmora::benchmark
