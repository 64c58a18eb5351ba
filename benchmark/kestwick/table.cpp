#include "benchmark/kestwick/table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>

#include "benchmark/common/printed_number.h"
#include "benchmark/common/tree_directory.h"
#include "benchmark/generator/table_generator.h"
#include "merge-tree/merge_tree.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_schema.h"
#include "utils/bitset.h"
#include "utils/exceptions.h"

namespace velmora::benchmark {
namespace {

constexpr double MEGABYTE = 1024.0 * 1024.0;
// Scan speeds are in 2^20 rows per second.
constexpr double MEGA_OPERATIONS = 1024.0 * 1024.0;

using steady = std::chrono::steady_clock;

double seconds_between(steady::time_point start, steady::time_point end) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) * 1e-9;
}

// Opens the tree a write left, which must have the parameters' column count.
std::unique_ptr<merge_tree::merge_tree> open_tree(const params& p) {
    auto tree = std::make_unique<merge_tree::merge_tree>(p.directory);
    if (tree->get_schema().num_columns() != p.columns + 1) {
        throw errors::error("columns count mismatch!");
    }
    return tree;
}

uint64_t percent(uint64_t part, uint64_t total) {
    // In 128 bits, so that no row count can overflow the product.
    return total == 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(part) * 100 / total);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const result& r) {
    out << std::fixed << std::setprecision(2);
    std::size_t width = 0;
    for (const auto& [label, value] : r.get()) {
        width = std::max(width, label.size());
    }
    const std::ios_base::fmtflags adjust = out.flags() & std::ios_base::adjustfield;
    for (const auto& [label, value] : r.get()) {
        out << std::left << std::setw(static_cast<int>(width)) << label;
        out.setf(adjust, std::ios_base::adjustfield);
        out << " | " << printed_number{value} << "\n";
    }
    return out << std::flush;
}

table::table(params p, std::ostream& out) : p(std::move(p)), out(out) {}

void table::print_header(const std::string& title, std::ostream& out) {
    out << title << "\n" << std::string(title.size(), '=') << std::endl;
}

void table::submit_progress(uint64_t current, uint64_t previous, uint64_t total, std::ostream& out) {
    const uint64_t now = percent(current, total);
    if (now == percent(previous, total)) {
        return;
    }
    out << now << " " << std::flush;
    if (now == 100) {
        out << "done\n" << std::endl;
    }
}

result table::write() {
    print_header("WRITE", out);
    recreate_tree_directory(p.directory);
    table_generator generator(p.columns);
    uint64_t uncompressed = 0;
    double write_time = 0;
    {
        merge_tree::merge_tree tree(generator.get_schema(), p.directory);
        for (uint64_t i = 0; i < p.rows; ++i) {
            const std::vector<std::byte> tuple = generator(i);
            const steady::time_point start = steady::now();
            tree.upsert(static_cast<tx_timestamp>(i), rowid_t{0, 0}, bytes_view(tuple.data(), tuple.size()));
            const steady::time_point end = steady::now();
            submit_progress(i + 1, i, p.rows, out);
            uncompressed += tuple.size();
            write_time += seconds_between(start, end);
        }
        tree.wait_for_flush();
        // Untimed, and before the size is taken, so that the rows of the last
        // mem-table count; flushed here rather than by the destructor, which
        // could only log a failure.
        tree.flush_memtable();
    }
    const uint64_t compressed = size_on_disk(p.directory);

    result r;
    r.push("total time (s)", write_time);
    r.push("uncompressed size (Mb)", static_cast<double>(uncompressed) / MEGABYTE);
    r.push("compressed size (Mb)", static_cast<double>(compressed) / MEGABYTE);
    r.push("index htab size (Mb)", 0.0);
    r.push("index data size (Mb)", 0.0);
    r.push("compression ratio", static_cast<double>(uncompressed) / static_cast<double>(compressed));
    r.push("write performance (Mb/s)", static_cast<double>(uncompressed) / MEGABYTE / write_time);
    r.push("write performance (op/s)", static_cast<double>(p.rows) / write_time);
    return r;
}

result table::read() {
    print_header("RANDOM READ (" + std::to_string(static_cast<int>(READ_TIME_LIMIT)) + "s)", out);
    const std::unique_ptr<merge_tree::merge_tree> tree = open_tree(p);
    const schema::descriptor& schema = tree->get_schema();
    const storage::tuple_schema key_schema(storage::key_only, schema);
    storage::tuple_builder builder(key_schema);

    std::minstd_rand gen(RANDOM_SEED);
    // With no rows this is the whole 64-bit range: reads of keys that are not there.
    std::uniform_int_distribution<uint64_t> key_dist(0, p.rows - 1);
    std::uniform_int_distribution<column_t> column_dist(0, schema.num_columns() - 1);
    uint64_t reads = 0;
    double read_time = 0;
    do {
        const uint64_t key = key_dist(gen);
        std::byte key_bytes[sizeof key];
        std::memcpy(key_bytes, &key, sizeof key);  // the engine value: little-endian
        const bytes_view value(key_bytes, sizeof key_bytes);
        const steady::time_point start = steady::now();
        builder.start();
        for (column_t e = 0; e < key_schema.num_elements(); ++e) {
            builder.claim(key_schema.get_element_info(e).type, value);
        }
        builder.layout();
        for (column_t e = 0; e < key_schema.num_elements(); ++e) {
            builder.append(key_schema.get_element_info(e).type, value);
        }
        // The binary tuple builder's bytes (tuple_builder's own build takes a row).
        const std::vector<std::byte>& key_tuple = static_cast<const corvane::binary_tuple_builder&>(builder).build();
        tree->read(bytes_view(key_tuple.data(), key_tuple.size()), column_dist(gen));
        read_time += seconds_between(start, steady::now());
        ++reads;
    } while (read_time < READ_TIME_LIMIT);

    result r;
    r.push("random read of random column count", reads);
    r.push("random read of random column (op/s)", static_cast<double>(reads) / READ_TIME_LIMIT);
    return r;
}

result table::scan(uint64_t count) {
    print_header("SCAN", out);
    const std::unique_ptr<merge_tree::merge_tree> tree = open_tree(p);
    uint64_t total = 0;
    if (__builtin_mul_overflow(p.rows, count, &total)) {
        total = std::numeric_limits<uint64_t>::max();
    }
    uint64_t elements = 0;
    uint64_t previous = 0;
    uint64_t values = 0;
    double speed_sum = 0;
    double speed_min = count == 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::max();
    double speed_max = count == 0 ? std::numeric_limits<double>::quiet_NaN() : 0;
    for (uint64_t h = 0; h < count; ++h) {
        const steady::time_point start = steady::now();
        utils::bitset columns(h + 1);
        columns.set(h);
        auto iterator = tree->get_iterator(merge_tree::merge_tree::NEWEST, columns);
        uint64_t column_rows = 0;
        while (iterator->get_next([&](const tuple_view& row) {
            ++column_rows;
            ++elements;
            values += row.size();
            if (elements % SCAN_PROGRESS_STEP == 0) {
                submit_progress(elements, previous, total, out);
                previous = elements;
            }
        })) {
        }
        const double speed = static_cast<double>(column_rows) / seconds_between(start, steady::now()) / MEGA_OPERATIONS;
        iterator.reset();
        speed_sum += speed;
        speed_min = std::min(speed_min, speed);
        speed_max = std::max(speed_max, speed);
    }

    result r;
    r.push("elements total", elements);
    r.push("tuples size total", values);
    r.push("full column scan. average (Mop/s)", speed_sum / static_cast<double>(count));
    r.push("full column scan. min (Mop/s)", speed_min);
    r.push("full column scan. max (Mop/s)", speed_max);
    return r;
}

}  // namespace velmora::benchmark
