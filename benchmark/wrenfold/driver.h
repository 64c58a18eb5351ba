// The wrenfold program over the taxi-rides routines: "wrenfold write DIR MB"
// writes about MB megabytes of rides into DIR; "wrenfold read DIR" checks that
// DIR holds a taxi-rides tree, says so when it does not, and benchmarks its
// reads. One thread.
#pragma once

#include <ostream>

namespace velmora::benchmark {

// Returns the exit status: 0 after a run, 1 after a failure or a directory
// without a taxi-rides tree (the message on `err`), 2 after the usage text.
int run_wrenfold(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace velmora::benchmark
