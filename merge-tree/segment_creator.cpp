#include "merge-tree/segment_creator.h"

#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "merge-tree/column_file.h"
#include "merge-tree/column_file_reader.h"
#include "merge-tree/mem-table/entry.h"
#include "merge-tree/mem-table/mem_table.h"
#include "merge-tree/segment.h"
#include "schema/column_names.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"
#include "utils/file.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

// Only the segment's own directory is made: a missing parent means the tree
// directory is gone, and a late flush must not bring it back.
void create_segment_directory(const std::filesystem::path& directory) {
    if (std::filesystem::exists(directory)) {
        throw errors::error("segment directory already exists: " + directory.string());
    }
    std::error_code ec;
    if (!std::filesystem::create_directory(directory, ec)) {
        if (ec) {
            throw errors::system_error(ec, "create segment directory " + directory.string());
        }
        throw errors::error("segment directory already exists: " + directory.string());
    }
}

// Every column writes files named after it, so the names must stay inside
// the directory and apart; checked before the directory is made.
void check_names(const velmora::schema::descriptor& schema, const std::filesystem::path& directory) {
    try {
        velmora::schema::check_column_names_for_files(schema);
    } catch (const errors::error& e) {
        throw errors::error(fmt::format("{} for segment {}", e.what(), directory.string()));
    }
}

std::filesystem::path parent_of(const std::filesystem::path& directory) {
    const std::filesystem::path parent = directory.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

segment_creator::segment_creator(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                                 const material_tuple_schema& material_schema)
    : segment_creator(directory, schema, material_schema, get_segment_key_index_granularity()) {}

segment_creator::segment_creator(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                                 const material_tuple_schema& material_schema, size_t granularity)
    : schema(schema), material_schema(material_schema), directory(directory), granularity(granularity) {
    if (granularity == 0) {
        throw errors::error(fmt::format("Key index granularity 0 for segment {}", directory.string()));
    }
    check_names(schema, directory);
    create_segment_directory(directory);
    column_creators.reserve(schema.num_columns() + 1);
    for (const auto& column : schema.get_columns()) {
        column_creators.emplace_back(directory, column);
    }
    column_creators.emplace_back(directory, velmora::schema::column_descriptor::TX_TS);
    schema.store_to_file(directory / segment::SCHEMA_FILENAME);
}

segment_creator::~segment_creator() {
    if (closed) {
        return;
    }
    try {
        close();
    } catch (...) {
        logging::debug("Exception caught while releasing segment_creator");
    }
}

void segment_creator::reserve(uint64_t rows, const std::vector<uint64_t>& per_column_size) {
    const auto values = static_cast<uint32_t>(std::min(rows, MAX_ROWS));
    for (uint32_t i = 0; i < schema.num_columns(); ++i) {
        column_creators[i].reserve_buffers(values, i < per_column_size.size() ? per_column_size[i] : 0);
    }
    column_creators.back().reserve_buffers(values, 0);
}

void segment_creator::check_open() const {
    if (closed || failed) {
        throw errors::error(fmt::format("Segment {} is not open for writing", directory.string()));
    }
    if (tuple_counter >= MAX_ROWS) {
        throw errors::error(fmt::format("Segment {} cannot hold more than {} rows", directory.string(), MAX_ROWS));
    }
}

void segment_creator::make_tombstones_creator() {
    column_creator creator(directory, velmora::schema::column_descriptor::TOMBSTONE);
    creator.reserve_buffers(static_cast<uint32_t>(tuple_counter), 0);
    const std::byte live = LIVE_MARK;
    for (size_t i = 0; i < tuple_counter; ++i) {
        creator.add_value(corvane::bytes_view(&live, 1));
    }
    tombstones_creator.emplace(std::move(creator));
}

void segment_creator::add_tx_ts(tx_timestamp ts) {
    std::byte bytes[sizeof(ts)];
    std::memcpy(bytes, &ts, sizeof(ts));
    column_creators.back().add_value(corvane::bytes_view(bytes, sizeof(ts)));
}

void segment_creator::add_tombstone_mark(bool removal) {
    if (tombstones_creator) {
        const std::byte mark = removal ? DEAD_MARK : LIVE_MARK;
        tombstones_creator->add_value(corvane::bytes_view(&mark, 1));
    }
}

void segment_creator::create_from_memtable(const std::filesystem::path& directory,
                                           const velmora::schema::descriptor& schema,
                                           const material_tuple_schema& material_schema,
                                           const mem_table::mem_table& table, size_t granularity) {
    const size_t rows = table.get_num_entries();
    if (rows == 0) {
        throw errors::error(fmt::format("Refusing to write an empty mem-table as segment {}", directory.string()));
    }
    if (rows > MAX_ROWS) {
        throw errors::error(fmt::format("A mem-table of {} rows does not fit segment {}", rows, directory.string()));
    }
    segment_creator creator(directory, schema, material_schema, granularity);
    creator.reserve(rows, table.get_per_column_size());
    for (const mem_table::entry& e : table.get_index()) {
        creator.add_entry(e);
    }
    creator.close();
}

void segment_creator::add_entry(const mem_table::entry& e) { add_row(e.tx_ts, e.tuple, e.tombstone); }

void segment_creator::add_row(tx_timestamp ts, const material_tuple& tuple, bool removal) {
    check_open();
    const column_t num_keys = material_schema.num_fast_elements();
    for (column_t i = 0; i < num_keys; ++i) {
        if (tuple.get_element(i).is_null()) {
            throw errors::error(fmt::format("Row for segment {} without key element {}", directory.string(), i));
        }
    }
    const auto& elem_to_column = schema.get_memtab_elem_to_column();
    try {
        if (removal && !tombstones_creator) {
            make_tombstones_creator();
        }
        for (column_t i = 0; i < material_schema.num_elements(); ++i) {
            const value_view value =
                removal && i >= num_keys ? value_view() : tuple.get_element_value(material_schema, i);
            column_creators[elem_to_column[i]].add_value(value);
        }
        add_tx_ts(ts);
        add_tombstone_mark(removal);
        if (tuple_counter % granularity == 0) {
            index_creator.add_key(material_schema, tuple);
        }
    } catch (...) {
        failed = true;
        throw;
    }
    ++tuple_counter;
}

void segment_creator::add_tuple(const column_reader_pack& pack, uint32_t row) {
    check_open();
    const uint32_t n = schema.num_columns();
    if (pack.num_readers() < n + 1) {
        throw errors::fatal_error(fmt::format("A pack of {} readers cannot fill the {} columns of segment {}",
                                              pack.num_readers(), n + 1, directory.string()));
    }
    const bool removal = pack.is_tombstone(row);
    try {
        if (removal && !tombstones_creator) {
            make_tombstones_creator();
        }
        // A removal's non-key columns are null, as when it came from a mem-table.
        for (uint32_t i = 0; i < n; ++i) {
            const bool dropped = removal && !schema.is_pkey_column(i);
            column_creators[i].add_value(dropped ? value_view() : pack.get_reader(i).value(row));
        }
        column_creators[n].add_value(pack.get_reader(n).value_bytes(row));
        add_tombstone_mark(removal);
        if (tuple_counter % granularity == 0) {
            std::vector<const column_reader*> key_readers;
            for (uint32_t column : schema.get_pkey_positions()) {
                key_readers.push_back(&pack.get_reader(column));
            }
            index_creator.add_key(material_schema, key_readers, row);
        }
    } catch (...) {
        failed = true;
        throw;
    }
    ++tuple_counter;
}

void segment_creator::close() {
    if (closed) {
        throw errors::error("Double close");
    }
    utils::failpoint::check("segment.before_close");
    closed = true;
    for (column_creator& creator : column_creators) {
        creator.close();
    }
    if (tombstones_creator) {
        tombstones_creator->close();
    }
    if (failed) {
        throw errors::error(fmt::format("Segment {} is incomplete after a failed write", directory.string()));
    }
    logging::debug("Created a segment with number of elements: {}", tuple_counter);
    if (tuple_counter == 0) {
        // Such a segment could never be opened: its index would be empty.
        throw errors::error(fmt::format("Segment {} has no rows", directory.string()));
    }
    // The last key is read back from the finished key columns.
    std::vector<column_reader> readers;
    for (uint32_t column : schema.get_pkey_positions()) {
        column_reader reader(column_file(directory, schema.get_column_info(column)));
        reader.load_data();
        if (reader.size() != tuple_counter) {
            throw errors::error(fmt::format("Bad column file data: {}: {} values written as {}",
                                            column_file(directory, schema.get_column_info(column)).file_name().string(),
                                            reader.size(), tuple_counter));
        }
        readers.push_back(std::move(reader));
    }
    std::vector<const column_reader*> key_readers;
    for (const column_reader& reader : readers) {
        key_readers.push_back(&reader);
    }
    index_creator.add_key(material_schema, key_readers, static_cast<uint32_t>(tuple_counter - 1));
    index_creator.finalize(directory);
    utils::sync_directory(directory);
    utils::sync_directory(parent_of(directory));
    utils::failpoint::check("segment.after_close");
}

}  // namespace velmora::merge_tree
