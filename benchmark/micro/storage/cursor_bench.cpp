// Result pages of a plain cursor: rows/s written into pages, over a source
// that hands out ready rows (INT64 key, INT64 value, a 16-byte STRING), so
// that the figure is the cursor's own cost: the look-ahead, the tuple builds
// into the page and the page turns.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/abstract_iterator.h"
#include "common/abstract_table.h"
#include "schema/descriptor.h"
#include "storage/cursor.h"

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

}  // namespace
