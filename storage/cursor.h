// A cursor turns a table's row pipeline into result pages the server reads
// straight from native memory: a 32-bit row count, then per row a 32-bit size
// and the row's binary tuple, little-endian, in one reused page buffer that
// grows when a row does not fit an empty page. Made over any abstract_table
// at one timestamp: all columns, a projection, or a grouped aggregation. A
// row taken from the pipeline but not yet written (the look-ahead of
// has_next_page, or a row that did not fit) is kept for the next page. After
// a pipeline failure every later call throws it again, so that rows already
// consumed are never passed over silently. Not thread safe: calls must not
// overlap; the cursor takes no lock.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>

#include "common/abstract_iterator.h"
#include "common/abstract_table.h"
#include "common/flat_tuple.h"
#include "common/types.h"
#include "corvane/common/bytes_view.h"
#include "schema/descriptor.h"
#include "storage/scan_request.h"
#include "storage/tuple_schema.h"

namespace velmora::storage {

class cursor {
public:
    // The page buffer's first size, and the smallest tried when memory is short.
    static constexpr std::size_t MAX_BUF_SIZE = 524288;
    static constexpr std::size_t MIN_BUF_SIZE = 512;
    // The row count and the first row's size.
    static constexpr std::size_t PAGE_HEADER_SIZE = 8;

    // Every column of the table, key columns included.
    cursor(abstract_table* table, tx_timestamp ts);
    // The chosen columns in increasing column order. A chosen column at or
    // beyond the table's column count throws errors::error.
    cursor(abstract_table* table, tx_timestamp ts, const corvane_table_scan& scan);
    // One row per group holding the aggregate results in call order. A call
    // or group column at or beyond the table's column count throws errors::error.
    cursor(abstract_table* table, tx_timestamp ts, const corvane_aggregate& aggregate);

    cursor(const cursor&) = delete;
    cursor& operator=(const cursor&) = delete;
    // Destroys the pipeline last, which may end a partition's scan hold.
    ~cursor();

    const schema::descriptor& get_output_schema() const { return output_sch; }

    // Whether another row exists; takes at most one row from the pipeline and keeps it.
    bool has_next_page();
    // Fills the page buffer with as many rows as fit and returns the whole
    // buffer; valid until the next fill_next_page or realloc_buf.
    corvane::bytes_view fill_next_page();

    std::byte* get_buf_ptr() const { return buf.get(); }
    std::size_t get_buf_capacity() const { return buf_capacity; }
    // A new zero-filled buffer of exactly n bytes; the old content is not kept.
    void realloc_buf(std::size_t n);

private:
    // The first page buffer: MAX_BUF_SIZE bytes, halved while memory is short
    // down to MIN_BUF_SIZE; then errors::error "buffer allocation failed".
    void alloc_buf();
    // A pipeline of the table over `columns`; a table without one scans nothing.
    static std::unique_ptr<abstract_iterator> open(abstract_table* table, tx_timestamp ts,
                                                   const utils::bitset& columns);
    void keep(const tuple_view& row);
    void fill(std::size_t& count);
    [[noreturn]] void fail();

    std::unique_ptr<abstract_iterator> pipeline;  // the output rows; destroyed last
    std::optional<flat_tuple> last_tuple;         // the kept row
    schema::descriptor output_sch;                // the output rows' schema
    std::unique_ptr<tuple_schema> output_tuple_schema;  // their binary tuple, every column
    std::unique_ptr<std::byte[]> buf;             // the page buffer
    std::size_t buf_capacity = 0;                 // its size in bytes
    std::exception_ptr failure;                   // the pipeline's failure, thrown again
};

}  // namespace velmora::storage
