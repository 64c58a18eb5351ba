#include "merge-tree/segment.h"

#include <fmt/format.h>

#include "merge-tree/column_file_reader.h"
#include "merge-tree/segment_creator.h"
#include "schema/schema_file.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

std::optional<column_file> find_tombstones(const std::filesystem::path& directory) {
    column_file file(directory, velmora::schema::column_descriptor::TOMBSTONE);
    if (!std::filesystem::exists(file.file_name())) {
        return std::nullopt;
    }
    return file;
}

// A reader of every column file, then of the tombstone file; making one reads
// and checks the file's footer and header table. Each file must hold the row
// count of the first: nothing else records it, and a reader trusts it for
// every column.
std::vector<column_reader> checked_readers(const std::vector<column_file>& columns,
                                           const std::optional<column_file>& tombstones) {
    std::vector<column_reader> readers;
    readers.reserve(columns.size() + 1);
    const auto add = [&](const column_file& file) {
        readers.emplace_back(file);
        const uint32_t rows = readers.front().size();
        if (readers.back().size() != rows) {
            throw errors::error(fmt::format("Bad column file data: {}: {} values where {} holds {}",
                                            file.file_name().string(), readers.back().size(),
                                            columns.front().file_name().string(), rows));
        }
    };
    for (const column_file& file : columns) {
        add(file);
    }
    if (tombstones) {
        add(*tombstones);
    }
    return readers;
}

}  // namespace

segment::segment(const std::filesystem::path& directory) : segment(directory, get_segment_key_index_granularity()) {}

segment::segment(const std::filesystem::path& directory, size_t granularity)
    : schema(velmora::schema::load_schema_from_file(directory / SCHEMA_FILENAME)),
      material_schema(schema.get_material_schema()),
      directory(directory),
      columns(make_columns(directory, schema)),
      tombstones(find_tombstones(directory)),
      readers(checked_readers(columns, tombstones)),
      index(directory, schema, material_schema, columns, readers.front().size(), granularity),
      num_tuples(index.get_num_rows()) {}

segment::segment(const std::filesystem::path& directory, velmora::schema::descriptor schema,
                 const mem_table::mem_table& table)
    : segment(directory, std::move(schema), table, get_segment_key_index_granularity()) {}

segment::segment(const std::filesystem::path& directory, velmora::schema::descriptor schema,
                 const mem_table::mem_table& table, size_t granularity)
    : schema(std::move(schema)),
      material_schema(this->schema.get_material_schema()),
      directory(directory),
      columns(make_columns(directory, this->schema, material_schema, table, granularity)),
      tombstones(find_tombstones(directory)),
      readers(checked_readers(columns, tombstones)),
      index(directory, this->schema, material_schema, columns, readers.front().size(), granularity),
      num_tuples(index.get_num_rows()) {}

segment::~segment() {
    block_cache::shared().erase_segment(cache_id);
    if (!remove_on_dispose.load()) {
        return;
    }
    try {
        utils::failpoint::check("segment.before_remove");
        std::filesystem::remove_all(directory);
    } catch (...) {
        logging::debug("Exception occurred in dtor of segment {}", directory.string());
    }
}

block_cache::block_ptr segment::read_block(uint32_t column, uint32_t block) const {
    const column_reader& reader = readers.at(column);
    return block_cache::shared().get({cache_id, column, block}, reader.block_memory_size(block),
                                     [&] { return reader.read_block(block); });
}

void segment::save_to_directory(const std::filesystem::path& target) const { std::filesystem::copy(directory, target); }

std::vector<column_file> segment::make_columns(const std::filesystem::path& directory,
                                               const velmora::schema::descriptor& schema) {
    std::vector<column_file> columns;
    columns.reserve(schema.num_columns() + 1);
    for (const auto& column : schema.get_columns()) {
        columns.emplace_back(directory, column);
    }
    columns.emplace_back(directory, velmora::schema::column_descriptor::TX_TS);
    return columns;
}

std::vector<column_file> segment::make_columns(const std::filesystem::path& directory,
                                               const velmora::schema::descriptor& schema,
                                               const material_tuple_schema& material_schema,
                                               const mem_table::mem_table& table, size_t granularity) {
    segment_creator::create_from_memtable(directory, schema, material_schema, table, granularity);
    return make_columns(directory, schema);
}

}  // namespace velmora::merge_tree
