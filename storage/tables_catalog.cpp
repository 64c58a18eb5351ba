#include "storage/tables_catalog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/abstract_iterator.h"
#include "schema/column_descriptor.h"
#include "storage/partition_info.h"

namespace velmora::storage {

namespace {

constexpr std::size_t CATALOG_COLUMNS = 3;

schema::column_descriptor catalog_column(const char* name, corvane_type type, tuple_size_t size) {
    return schema::column_descriptor(name, type, size, false, false, 0, 0, 0, compression_method::dynamic);
}

std::array<std::byte, 4> int32_bytes(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    return {std::byte(u & 0xFF), std::byte((u >> 8) & 0xFF), std::byte((u >> 16) & 0xFF), std::byte(u >> 24)};
}

// Hands out the rows of its snapshot, each holding the chosen columns in
// column order.
class tables_iterator final : public abstract_iterator {
public:
    tables_iterator(std::vector<partition_info> partitions, const utils::bitset& columns)
        : partitions(std::move(partitions)) {
        for (std::size_t c = 0; c < CATALOG_COLUMNS; c++) {
            chosen[c] = c < columns.size() && columns[c];
        }
    }

    bool get_next(std::function<void(const tuple_view&)> consumer) override {
        if (position >= partitions.size()) {
            return false;
        }
        const partition_info& info = partitions[position];
        const std::array<std::byte, 4> part_id = int32_bytes(info.part_id.id());
        const std::array<std::byte, 4> table_id = int32_bytes(info.table_id.id());
        const value_view values[CATALOG_COLUMNS] = {
            bytes_view(part_id.data(), part_id.size()),
            bytes_view(table_id.data(), table_id.size()),
            bytes_view(reinterpret_cast<const std::byte*>(info.name.data()), info.name.size()),
        };
        row.clear();
        for (std::size_t c = 0; c < CATALOG_COLUMNS; c++) {
            if (chosen[c]) {
                row.push_back(values[c]);
            }
        }
        position++;
        consumer(row);
        return true;
    }

private:
    std::size_t position = 0;
    std::vector<partition_info> partitions;  // the snapshot, in registry order
    std::array<bool, CATALOG_COLUMNS> chosen{};
    tuple_view row;  // the current row's views, reused
};

class tables_catalog final : public abstract_table {
public:
    explicit tables_catalog(std::shared_ptr<table_partition::registry> registry) : registry(std::move(registry)) {}

    const schema::descriptor& get_schema() const override { return catalog_schema(); }

    // The timestamp does not matter: the catalog has no versions.
    std::unique_ptr<abstract_iterator> get_projection_pipeline(tx_timestamp, const utils::bitset& columns) override {
        return std::make_unique<tables_iterator>(registry->collect_partition_info(), columns);
    }

private:
    std::shared_ptr<table_partition::registry> registry;
};

}  // namespace

const schema::descriptor& catalog_schema() {
    static const schema::descriptor schema(
        {catalog_column("part_id", corvane_type::INT32, 4), catalog_column("id", corvane_type::INT32, 4),
         catalog_column("name", corvane_type::STRING, 0)},
        {0, 1, NO_COLUMN});
    return schema;
}

std::unique_ptr<abstract_table> make_tables_catalog(std::shared_ptr<table_partition::registry> registry) {
    return std::make_unique<tables_catalog>(std::move(registry));
}

}  // namespace velmora::storage
