// What the inspection programs share around their dumps: the program's name
// when it has none of its own, and the one way a failed dump is reported
// (the message on the error stream, exit status 1; output already printed
// stays). Header-only, so each program links nothing more for it.
#pragma once

#include <exception>
#include <ostream>

namespace velmora::tools {

// argv[0], or `fallback` for a process started without even its own name.
inline const char* program_name(int argc, const char* const* argv, const char* fallback) {
    return argc > 0 && argv[0] != nullptr ? argv[0] : fallback;
}

// Runs the dump; 0 after it, 1 after a failure, reported as the programs do.
template <typename Dump>
int run_reporting_failure(std::ostream& err, Dump&& dump) {
    try {
        dump();
        return 0;
    } catch (const std::exception& e) {
        err << "An exception occurred:\n:" << e.what() << "\n";
    } catch (...) {
        err << "An unknown exception occurred\n";
    }
    err.flush();
    return 1;
}

}  // namespace velmora::tools
