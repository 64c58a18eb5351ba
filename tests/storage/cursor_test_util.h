// Helpers of the cursor tests: a table held in memory (INT64 key "k", nullable
// INT64 "v", nullable STRING "s", or any schema given) whose pipeline can be
// made to fail after some rows, and the decoding of a result page into rows
// of plain values.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/abstract_iterator.h"
#include "common/abstract_table.h"
#include "corvane/tuple/binary_tuple_parser.h"
#include "schema/descriptor.h"
#include "storage/cursor.h"

namespace velmora::test {

// One cell of a test row: NULL, an integer (INT32 or INT64 by the column) or a string.
using cell = std::variant<std::monostate, std::int64_t, std::string>;
using plain_row = std::vector<cell>;

inline schema::descriptor kvs_schema() {
    return schema::descriptor({schema::column_descriptor("k", corvane_type::INT64, false),
                               schema::column_descriptor("v", corvane_type::INT64, true),
                               schema::column_descriptor("s", corvane_type::STRING, true)},
                              {0, NO_COLUMN, NO_COLUMN});
}

// Rows kept as engine values; each pipeline hands out the chosen columns.
class memory_table final : public abstract_table {
public:
    explicit memory_table(schema::descriptor schema = kvs_schema()) : schema(std::move(schema)) {}

    void add(const plain_row& row) { rows.push_back(row); }

    // The pipeline's get_next throws std::runtime_error "scan failed" instead
    // of handing out row `n` (counted from 0).
    std::optional<std::size_t> fail_at;
    // The pipeline of a dropped table.
    bool null_pipeline = false;
    std::vector<utils::bitset> requested;  // the column sets of the pipelines made

    const schema::descriptor& get_schema() const override { return schema; }

    std::unique_ptr<abstract_iterator> get_projection_pipeline(tx_timestamp, const utils::bitset& columns) override {
        requested.push_back(columns);
        if (null_pipeline) {
            return nullptr;
        }
        return std::make_unique<iterator>(*this, columns);
    }

private:
    class iterator final : public abstract_iterator {
    public:
        iterator(const memory_table& table, const utils::bitset& columns) : table(table), columns(columns) {}

        bool get_next(std::function<void(const tuple_view&)> consumer) override {
            if (next == table.rows.size()) {
                return false;
            }
            if (table.fail_at && *table.fail_at == next) {
                throw std::runtime_error("scan failed");
            }
            const plain_row& row = table.rows[next++];
            bytes.assign(row.size(), {});
            tuple_view out;
            for (std::size_t c = 0; c < row.size(); c++) {
                if (c >= columns.size() || !columns[c]) {
                    continue;
                }
                out.push_back(encode(row[c], table.schema.get_column_type(static_cast<uint32_t>(c)), bytes[c]));
            }
            consumer(out);
            return true;
        }

    private:
        static value_view encode(const cell& value, corvane_type type, std::vector<std::byte>& into) {
            if (std::holds_alternative<std::monostate>(value)) {
                return std::nullopt;
            }
            if (const auto* text = std::get_if<std::string>(&value)) {
                into.resize(text->size());
                std::memcpy(into.data(), text->data(), text->size());
            } else {
                const std::int64_t number = std::get<std::int64_t>(value);
                into.resize(type == corvane_type::INT32 ? 4 : 8);
                std::memcpy(into.data(), &number, into.size());
            }
            return bytes_view(into.data(), into.size());
        }

        const memory_table& table;
        utils::bitset columns;
        std::size_t next = 0;
        std::vector<std::vector<std::byte>> bytes;  // the current row's values
    };

    schema::descriptor schema;
    std::vector<plain_row> rows;
};

inline std::int32_t read_int32(const std::byte* p) {
    std::int32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// One page: its rows decoded under the cursor's output schema, and the
// offset of each row's size field.
struct decoded_page {
    std::vector<plain_row> rows;
    std::vector<std::size_t> offsets;
};

inline decoded_page decode_page(const storage::cursor& c, corvane::bytes_view page) {
    const schema::descriptor& schema = c.get_output_schema();
    decoded_page out;
    const std::int32_t count = read_int32(page.data());
    std::size_t offset = 4;
    for (std::int32_t r = 0; r < count; r++) {
        const auto size = static_cast<std::size_t>(read_int32(page.data() + offset));
        EXPECT_LE(offset + 4 + size, page.size());
        out.offsets.push_back(offset);
        corvane::binary_tuple_parser parser(static_cast<corvane::tuple_num_t>(schema.num_columns()),
                                            corvane::bytes_view(page.data() + offset + 4, size));
        plain_row row;
        for (uint32_t col = 0; col < schema.num_columns(); col++) {
            const corvane::bytes_view value = parser.get_next();
            const corvane_type type = schema.get_column_type(col);
            if (value.empty()) {
                row.emplace_back();
            } else if (type == corvane_type::STRING) {
                const auto text = corvane::binary_tuple_parser::get_varlen(value);
                row.emplace_back(std::string(reinterpret_cast<const char*>(text.data()), text.size()));
            } else if (type == corvane_type::INT32) {
                row.emplace_back(std::int64_t{corvane::binary_tuple_parser::get_int32(value)});
            } else {
                row.emplace_back(corvane::binary_tuple_parser::get_int64(value));
            }
        }
        out.rows.push_back(std::move(row));
        offset += 4 + size;
    }
    return out;
}

// Every row the cursor yields, page after page.
inline std::vector<plain_row> drain(storage::cursor& c) {
    std::vector<plain_row> rows;
    while (c.has_next_page()) {
        const decoded_page page = decode_page(c, c.fill_next_page());
        rows.insert(rows.end(), page.rows.begin(), page.rows.end());
    }
    return rows;
}

}  // namespace velmora::test
