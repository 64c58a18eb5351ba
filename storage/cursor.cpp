#include "storage/cursor.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "pipeline/aggregate_function.h"
#include "pipeline/aggregate_iterator.h"
#include "schema/column_descriptor.h"
#include "schema/derived_schema.h"
#include "storage/empty_iterator.h"
#include "storage/tuple_builder.h"
#include "utils/exceptions.h"

namespace velmora::storage {

namespace {

// Whether a set bit of `columns` lies at or beyond `n`.
bool has_bit_from(const utils::bitset& columns, std::size_t n) {
    return (n == 0 ? columns.find_first() : columns.find_next(n - 1)) != utils::bitset::NPOS;
}

void put_int32(std::byte* dest, std::size_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const std::byte bytes[4] = {std::byte(u & 0xFF), std::byte((u >> 8) & 0xFF), std::byte((u >> 16) & 0xFF),
                                std::byte(u >> 24)};
    std::memcpy(dest, bytes, sizeof(bytes));
}

}  // namespace

cursor::cursor(abstract_table* table, tx_timestamp ts) {
    alloc_buf();
    const schema::descriptor& schema = table->get_schema();
    output_sch = schema;
    output_tuple_schema = std::make_unique<tuple_schema>(output_sch);
    pipeline = open(table, ts, utils::bitset(schema.num_columns(), true));
}

cursor::cursor(abstract_table* table, tx_timestamp ts, const corvane_table_scan& scan) {
    alloc_buf();
    const schema::descriptor& schema = table->get_schema();
    if (has_bit_from(scan.req_columns, schema.num_columns())) {
        throw errors::error("Invalid projection column index.");
    }
    output_sch = schema::make_output_schema(schema, scan.req_columns);
    output_tuple_schema = std::make_unique<tuple_schema>(output_sch);
    pipeline = open(table, ts, scan.req_columns);
}

cursor::cursor(abstract_table* table, tx_timestamp ts, const corvane_aggregate& aggregate) {
    alloc_buf();
    const schema::descriptor& schema = table->get_schema();
    const column_t n = schema.num_columns();
    // Such a bit would stand for a value past the end of every row.
    if (has_bit_from(aggregate.group_set, n)) {
        throw errors::error("Invalid group set column index.");
    }

    utils::bitset required(n);
    required |= aggregate.group_set;
    for (const corvane_aggregate_call& call : aggregate.agg_calls) {
        if (call.column >= 0 && static_cast<column_t>(call.column) >= n) {
            throw errors::error("Invalid aggregate call column index.");
        }
        if (call.column >= 0) {
            required.set(static_cast<std::size_t>(call.column));
        }
    }

    // Where each group column lies within a row of the required columns.
    utils::bitset group_positions;
    if (aggregate.group_set.size() != 0) {
        group_positions = utils::bitset(required.count());
        for (std::size_t g = aggregate.group_set.find_first(); g != utils::bitset::NPOS;
             g = aggregate.group_set.find_next(g)) {
            group_positions.set(required.rank(g) - 1);
        }
    }

    std::vector<std::unique_ptr<pipeline::aggregate_function>> functions;
    std::vector<schema::column_descriptor> columns;
    functions.reserve(aggregate.agg_calls.size());
    for (const corvane_aggregate_call& call : aggregate.agg_calls) {
        ssize_t source = -1;
        corvane_type type = corvane_type::NIL;
        std::string name;
        if (call.column >= 0) {
            const auto column = static_cast<column_t>(call.column);
            source = static_cast<ssize_t>(required.rank(column) - 1);
            type = schema.get_column_type(column);
            name = schema.get_column_name(column);
        }
        auto& function = functions.emplace_back(pipeline::make_aggregate_function(call, source, type));
        columns.emplace_back(function->result_name(name), function->result_type(), true);
    }
    std::vector<std::uint32_t> no_key(columns.size(), NO_COLUMN);
    output_sch = schema::descriptor(std::move(columns), std::move(no_key));
    output_tuple_schema = std::make_unique<tuple_schema>(output_sch);

    std::unique_ptr<abstract_iterator> source = open(table, ts, required);
    schema::descriptor group_schema = schema::make_group_set_schema(schema, aggregate.group_set);
    pipeline = std::make_unique<pipeline::aggregate_iterator>(std::move(source), std::move(group_positions),
                                                              std::move(group_schema), std::move(functions));
}

cursor::~cursor() = default;

std::unique_ptr<abstract_iterator> cursor::open(abstract_table* table, tx_timestamp ts,
                                                const utils::bitset& columns) {
    std::unique_ptr<abstract_iterator> it = table->get_projection_pipeline(ts, columns);
    if (!it) {
        return std::make_unique<empty_iterator>();
    }
    return it;
}

void cursor::alloc_buf() {
    for (std::size_t size = MAX_BUF_SIZE; size >= MIN_BUF_SIZE; size /= 2) {
        if (std::byte* memory = new (std::nothrow) std::byte[size]()) {
            buf.reset(memory);
            buf_capacity = size;
            return;
        }
    }
    throw errors::error("buffer allocation failed");
}

void cursor::realloc_buf(std::size_t n) {
    buf.reset();
    buf_capacity = 0;
    buf = std::make_unique<std::byte[]>(n);
    buf_capacity = n;
}

void cursor::keep(const tuple_view& row) {
    if (last_tuple) {
        *last_tuple = row;
    } else {
        last_tuple.emplace(row);
    }
}

void cursor::fail() {
    failure = std::current_exception();
    std::rethrow_exception(failure);
}

bool cursor::has_next_page() {
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (last_tuple) {
        return true;
    }
    try {
        return pipeline->get_next([this](const tuple_view& row) { keep(row); });
    } catch (...) {
        fail();
    }
}

corvane::bytes_view cursor::fill_next_page() {
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (buf_capacity < PAGE_HEADER_SIZE) {
        realloc_buf(MAX_BUF_SIZE);
    }
    std::size_t count = 0;
    try {
        fill(count);
    } catch (...) {
        fail();
    }
    put_int32(buf.get(), count);
    return {buf.get(), buf_capacity};
}

void cursor::fill(std::size_t& count) {
    std::size_t position = 4;                           // where the next row's size goes
    std::size_t budget = buf_capacity - PAGE_HEADER_SIZE;  // bytes left for the next row's tuple
    bool full = false;
    tuple_builder_direct builder(*output_tuple_schema);

    // Writes one row when it fits; otherwise keeps it for the next page, whose
    // buffer is grown to hold it alone when not even an empty page can.
    const auto add = [&](const tuple_view& row, bool kept) {
        const std::size_t size = builder.build(row, buf.get() + position + 4, budget);
        if (size > budget) {
            if (!kept) {
                keep(row);
            }
            full = true;
            if (count == 0) {
                if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
                    throw errors::error("row too large for a result page");
                }
                realloc_buf(size + PAGE_HEADER_SIZE);
            }
            return;
        }
        put_int32(buf.get() + position, size);
        count++;
        if (budget > size + 4) {
            budget -= size + 4;
            position += size + 4;
        } else {
            full = true;
        }
    };

    if (last_tuple) {
        add(last_tuple->as_view(), true);
        if (count == 1) {
            last_tuple.reset();
        }
    }
    while (!full && pipeline->get_next([&](const tuple_view& row) { add(row, false); })) {
    }
}

}  // namespace velmora::storage
