// The table benchmark's runs over one merge tree directory: write a synthetic
// table, read single values of random rows and columns for a fixed time, and
// scan columns one at a time, each returning its measurements for printing.
// Each run opens and closes its own tree. One thread; the engine's worker pool
// flushes in the background.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velmora::benchmark {

// The parameters of one invocation.
struct params {
    std::string directory;  // the merge tree's directory
    uint64_t columns;       // value columns of the synthetic table, the key not counted
    uint64_t rows;          // rows written, and the range random keys are drawn from
};

// Measurements in the order pushed. Printed as a table: the stream switches to
// fixed notation with 2 digits after the point (and stays so), then one line
// per measurement, the label padded to the longest one, " | ", the value.
class result {
public:
    void push(std::string label, double value) { measurements.emplace_back(std::move(label), value); }
    void push(std::string label, uint64_t value) { push(std::move(label), static_cast<double>(value)); }

    const std::vector<std::pair<std::string, double>>& get() const { return measurements; }

private:
    std::vector<std::pair<std::string, double>> measurements;  // label and value
};

std::ostream& operator<<(std::ostream& out, const result& r);

class table {
public:
    static constexpr double READ_TIME_LIMIT = 5.0;       // seconds of random reads
    static constexpr unsigned RANDOM_SEED = 12345;       // of the random reads
    static constexpr uint64_t SCAN_PROGRESS_STEP = 1000000;  // scanned rows between progress calls

    // Prints to `out`, which must outlive the table.
    explicit table(params p, std::ostream& out);

    // Each prints its header and progress; failures are thrown.
    result write();
    result read();
    result scan(uint64_t count);

    // The title and a rule of "=" as long as it.
    static void print_header(const std::string& title, std::ostream& out);
    // Prints the percentage of current out of total when it differs from that
    // of previous, and "done" and an empty line when it reaches 100.
    static void submit_progress(uint64_t current, uint64_t previous, uint64_t total, std::ostream& out);

private:
    params p;           // copied at construction
    std::ostream& out;  // where everything is printed
};

}  // namespace velmora::benchmark
