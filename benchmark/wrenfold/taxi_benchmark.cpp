#include "benchmark/wrenfold/taxi_benchmark.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "benchmark/common/printed_number.h"
#include "benchmark/common/tree_directory.h"
#include "benchmark/generator/taxi_tuple_generator.h"
#include "merge-tree/merge_tree.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_schema.h"
#include "utils/bitset.h"
#include "utils/exceptions.h"
#include "utils/timer.h"

namespace velmora::benchmark {
namespace {

constexpr double MEGABYTE = 1024.0 * 1024.0;
// Scan speeds here are in 10^6 rows per second.
constexpr double MEGA_OPERATIONS = 1000000.0;

using trip_id_bytes = std::array<std::byte, 4>;

// The byte count a size in megabytes asks for: at least 1.
uint64_t target_size(double data_size_mb) {
    const double bytes = data_size_mb * MEGABYTE;
    // 2^64 as a double: a value at or above it has no 64-bit form.
    if (!(bytes >= 0) || bytes >= 18446744073709551616.0) {
        throw errors::error(fmt::format("Bad data size: {} megabytes", data_size_mb));
    }
    const auto size = static_cast<uint64_t>(bytes);
    return size == 0 ? 1 : size;
}

uint64_t percent(uint64_t part, uint64_t total) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(part) * 100 / total);
}

// Rows of one column of the tree at timestamp 0, each handed to `on_row`.
template <typename F>
uint64_t scan_column(merge_tree::merge_tree& tree, column_t column, F&& on_row) {
    utils::bitset columns(column + 1);
    columns.set(column);
    auto iterator = tree.get_iterator(tx_timestamp_null, columns);
    uint64_t rows = 0;
    while (iterator->get_next([&](const tuple_view& row) {
        ++rows;
        on_row(row);
    })) {
    }
    return rows;
}

}  // namespace

void do_write_benchmark(const std::filesystem::path& storage_dir, double data_size_mb, std::ostream& out) {
    out << std::fixed << std::setprecision(2);
    out << "Writing " << printed_number{data_size_mb} << " megabytes to " << storage_dir << std::endl;
    const uint64_t data_size = target_size(data_size_mb);
    recreate_tree_directory(storage_dir);
    std::minstd_rand gen(TAXI_RANDOM_SEED);
    std::uniform_int_distribution<uint32_t> dist_uint_32;

    utils::timer timer;
    uint64_t current_size = 0;
    uint64_t num_tuples = 0;
    {
        taxi_tuple_generator generator;
        merge_tree::merge_tree tree(*generator.get_schema(), storage_dir);
        out << "progres: " << 0 << std::flush;
        uint64_t printed = 0;
        do {
            const std::vector<std::byte> row = generator.make_random_tuple(dist_uint_32(gen));
            tree.upsert(tx_timestamp_null, rowid_t{0, 0}, bytes_view(row.data(), row.size()));
            current_size += row.size();
            ++num_tuples;
            const uint64_t p = percent(current_size, data_size);
            if (p != printed && p <= 100) {
                out << " " << p << std::flush;
                printed = p;
            }
        } while (current_size < data_size);
        out << std::endl;
        // Flushed here rather than by the destructor, which could only log a failure.
        tree.flush_memtable();
    }
    const double t = timer.get_elapsed_seconds();
    const uint64_t sizeon_storage = size_on_disk(storage_dir);

    out << "Time: " << printed_number{t} << " seconds\n"
        << "Compressed size: " << printed_number{static_cast<double>(sizeon_storage) / 1024 / 1024} << " MB\n"
        << "Compresion ratio: "
        << printed_number{static_cast<double>(current_size) / static_cast<double>(sizeon_storage)} << "\n"
        << "Write performance, MB/s: " << printed_number{data_size_mb / t} << "\n"
        << "Write performance, op/s: " << printed_number{static_cast<double>(num_tuples) / t} << std::endl;
}

bool has_taxi_drives_merge_tree(const std::filesystem::path& storage_dir) {
    try {
        const merge_tree::merge_tree mt(storage_dir);
        const taxi_tuple_generator generator;
        return mt.get_schema() == *generator.get_schema();
    } catch (...) {
        return false;
    }
}

void do_read_benchmark(const std::filesystem::path& storage_dir, std::ostream& out) {
    out << std::fixed << std::setprecision(2);
    out << "Reading from " << storage_dir << std::endl;
    utils::timer timer;
    merge_tree::merge_tree tree(storage_dir);
    out << "Merge-tree loaded in " << printed_number{timer.get_elapsed_seconds()} << " seconds" << std::endl;

    out << "Collecting trip ids ... " << std::flush;
    timer.restart();
    std::vector<trip_id_bytes> trip_ids;
    scan_column(tree, 0, [&](const tuple_view& row) {
        // The key of a taxi-rides tree is the INT32 trip id; anything shorter is not one.
        if (row.empty() || !row[0] || row[0]->size() < sizeof(trip_id_bytes)) {
            throw errors::error(fmt::format("Not a trip id in the key column of {}", storage_dir.string()));
        }
        trip_id_bytes id;
        std::memcpy(id.data(), row[0]->data(), id.size());
        trip_ids.push_back(id);
    });
    out << "done in " << printed_number{timer.get_elapsed_seconds()} << " seconds" << std::endl;
    out << "Number of tuples: " << trip_ids.size() << std::endl;

    const schema::descriptor& schema = tree.get_schema();
    if (trip_ids.empty()) {
        out << "The merge tree holds no rows: no random reads" << std::endl;
    } else {
        std::minstd_rand gen(TAXI_RANDOM_SEED);
        const storage::tuple_schema key_schema(storage::key_only, schema);
        // Positions are drawn as 32-bit numbers; a tree of more ids uses the first 2^32.
        const uint64_t positions = std::min<uint64_t>(trip_ids.size(), uint64_t{1} << 32);
        std::uniform_int_distribution<uint32_t> dist_trip(0, static_cast<uint32_t>(positions - 1));
        std::uniform_int_distribution<uint32_t> dist_column(0, schema.num_columns() - 1);
        timer.restart();
        storage::tuple_builder builder(key_schema);
        uint64_t reads = 0;
        do {
            const trip_id_bytes& id = trip_ids[dist_trip(gen)];
            const std::vector<std::byte>& key = builder.build({bytes_view(id.data(), id.size())});
            tree.read(bytes_view(key.data(), key.size()), dist_column(gen));
            ++reads;
        } while (timer.get_elapsed_seconds() < TAXI_READ_TIME_LIMIT);
        out << "Random read of random column: " << reads / 2 << " op/s" << std::endl;
    }

    out << "Full scans for each of columns, in Mop/s:" << std::endl;
    std::unordered_map<std::string, double> full_scan_times;
    full_scan_times.max_load_factor(1);
    for (column_t i = 0; i < schema.num_columns(); ++i) {
        timer.restart();
        const uint64_t rows = scan_column(tree, i, [](const tuple_view&) {});
        const double seconds = timer.get_elapsed_seconds();
        out << i << ": " << printed_number{static_cast<double>(rows) / seconds / MEGA_OPERATIONS} << std::endl;
        full_scan_times[schema.get_column_name(i)] = seconds;
    }
    const auto time_of = [&](const std::string& name) {
        const auto found = full_scan_times.find(name);
        return found == full_scan_times.end() ? 0.0 : found->second;
    };
    out << "Query 1: " << printed_number{time_of("cab_type")} << " s\n"
        << "Query 2: " << printed_number{time_of("passenger_count") + time_of("total_amount")} << " s\n"
        << "Query 3: " << printed_number{time_of("passenger_count") + time_of("pickup_datetime")} << " s\n"
        << "Query 4: "
        << printed_number{time_of("passenger_count") + time_of("pickup_datetime") + time_of("trip_distance")}
        << " s" << std::endl;
}

}  // namespace velmora::benchmark
