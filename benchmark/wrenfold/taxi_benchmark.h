// The taxi-rides benchmark over one merge tree directory: a write of generated
// rides up to an amount of data, a check that a directory holds a tree of the
// taxi-rides schema, and a read benchmark (loading, collecting the trip ids,
// random single-column reads, a scan of every column and four query times
// built from the scans). Each prints to `out` (standard output unless given)
// in fixed notation with 2 digits, which it leaves so. One thread; the
// engine's worker pool flushes in the background.
#pragma once

#include <filesystem>
#include <iostream>
#include <ostream>

namespace velmora::benchmark {

inline constexpr unsigned TAXI_RANDOM_SEED = 12345;
inline constexpr double TAXI_READ_TIME_LIMIT = 2.0;  // seconds of random reads

// Writes about `data_size_mb` megabytes (of 2^20 bytes) of rides into a new
// tree in `storage_dir`, which must be missing, empty or hold only a merge
// tree's entries. A size below 0, not a number or beyond 64 bits of bytes is
// errors::error; other failures propagate after the output printed so far.
void do_write_benchmark(const std::filesystem::path& storage_dir, double data_size_mb, std::ostream& out = std::cout);

// Whether `storage_dir` holds a merge tree of the taxi-rides schema; any
// failure to load one gives false.
bool has_taxi_drives_merge_tree(const std::filesystem::path& storage_dir);

// Benchmarks reads of the tree in `storage_dir`. A tree without rows says so
// and skips the random reads. Failures propagate after the output so far.
void do_read_benchmark(const std::filesystem::path& storage_dir, std::ostream& out = std::cout);

}  // namespace velmora::benchmark
