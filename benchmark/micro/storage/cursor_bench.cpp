// Result pages of a plain cursor, rows/s: over a source that hands out ready
// rows (INT64 key, INT64 value, a 16-byte STRING), so that the figure is the
// cursor's own cost (the look-ahead, the tuple builds into the page and the
// page turns); and over a table partition of the same rows in one flushed
// segment, the whole road of a server scan.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/abstract_iterator.h"
#include "common/abstract_table.h"
#include "schema/descriptor.h"
#include "storage/cursor.h"
#include "storage/table_partition.h"
#include "storage/tuple_builder.h"
#include "storage/tuple_schema.h"

namespace {

using corvane::corvane_type;
using velmora::bytes_view;
using velmora::tuple_view;

constexpr std::int64_t ROWS = 1'000'000;

class rows_table final : public velmora::abstract_table {
public:
    rows_table()
        : schema({velmora::schema::column_descriptor("k", corvane_type::INT64, false),
                  velmora::schema::column_descriptor("v", corvane_type::INT64, true),
                  velmora::schema::column_descriptor("s", corvane_type::STRING, true)},
                 {0, velmora::NO_COLUMN, velmora::NO_COLUMN}) {}

    const velmora::schema::descriptor& get_schema() const override { return schema; }

    std::unique_ptr<velmora::abstract_iterator> get_projection_pipeline(velmora::tx_timestamp,
                                                                        const velmora::utils::bitset&) override {
        return std::make_unique<iterator>();
    }

private:
    class iterator final : public velmora::abstract_iterator {
    public:
        bool get_next(std::function<void(const tuple_view&)> consumer) override {
            if (k == ROWS) {
                return false;
            }
            const std::int64_t v = k * 7;
            std::memcpy(key, &k, sizeof(k));
            std::memcpy(value, &v, sizeof(v));
            const tuple_view row = {bytes_view(key, sizeof(key)), bytes_view(value, sizeof(value)),
                                    bytes_view(reinterpret_cast<const std::byte*>(text.data()), text.size())};
            consumer(row);
            k++;
            return true;
        }

    private:
        std::int64_t k = 0;
        std::byte key[8];
        std::byte value[8];
        const std::string text = "sixteen bytes ok";
    };

    velmora::schema::descriptor schema;
};

void plain_cursor_pages(benchmark::State& state) {
    rows_table table;
    std::int64_t pages = 0;
    for (auto _ : state) {
        velmora::storage::cursor c(&table, 0);
        while (c.has_next_page()) {
            benchmark::DoNotOptimize(c.fill_next_page().data());
            pages++;
        }
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages) / static_cast<double>(state.iterations()));
}
BENCHMARK(plain_cursor_pages)->Unit(benchmark::kMillisecond);

void plain_cursor_pages_of_a_partition(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cursor_bench." + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    {
        rows_table source;
        velmora::storage::table_partition partition(source.get_schema(), dir, "bench");
        const velmora::storage::tuple_schema layout(source.get_schema());
        velmora::storage::tuple_builder builder(layout);
        auto rows = source.get_projection_pipeline(0, velmora::utils::bitset(3, true));
        while (rows->get_next([&](const tuple_view& row) {
            const std::vector<std::byte>& bytes = builder.build(row);
            partition.upsert(1, velmora::rowid_t(), bytes_view(bytes.data(), bytes.size()));
        })) {
        }
        partition.get_tree().flush_memtable();
        for (auto _ : state) {
            velmora::storage::cursor c(&partition, velmora::merge_tree::merge_tree::NEWEST);
            while (c.has_next_page()) {
                benchmark::DoNotOptimize(c.fill_next_page().data());
            }
        }
        state.SetItemsProcessed(state.iterations() * ROWS);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(plain_cursor_pages_of_a_partition)->Unit(benchmark::kMillisecond);

}  // namespace
