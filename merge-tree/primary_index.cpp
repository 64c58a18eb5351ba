#include "merge-tree/primary_index.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "common/compare.h"
#include "common/config.h"
#include "utils/exceptions.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/replace_file.h"

namespace velmora::merge_tree {

size_t get_segment_key_index_granularity() {
    static const size_t granularity = config::get_config().get_merge_tree_segment_key_index_granularity();
    return granularity;
}

// The writer of "_index".

primary_index_creator::~primary_index_creator() {
    if (!buffer.empty()) {
        logging::error("Last key not dumped");
    }
}

void primary_index_creator::add_value(bool variable_length, tuple_size_t mask, bytes_view value) {
    const size_t padded = (buffer.size() + mask) & ~size_t{mask};
    buffer.resize(padded, std::byte{0});
    if (variable_length) {
        std::byte length[detail::VARLEN_LENGTH_SIZE];
        detail::store_varlen_length(length, static_cast<uint32_t>(value.size()));
        buffer.insert(buffer.end(), length, length + detail::VARLEN_LENGTH_SIZE);
    }
    buffer.insert(buffer.end(), value.begin(), value.end());
}

void primary_index_creator::add_key(const material_tuple_schema& schema, const material_tuple& tuple) {
    for (column_t i = 0; i < schema.num_fast_elements(); ++i) {
        const auto& info = schema.get_element_info(i);
        add_value(info.size == 0, info.mask, tuple.get_element_bytes(schema, i));
    }
}

void primary_index_creator::add_key(const material_tuple_schema& schema,
                                    const std::vector<const column_reader*>& key_readers, uint32_t row) {
    for (column_t i = 0; i < schema.num_fast_elements(); ++i) {
        const auto& info = schema.get_element_info(i);
        add_value(info.size == 0, info.mask, key_readers[i]->value_bytes(row));
    }
}

void primary_index_creator::finalize(const std::filesystem::path& directory) {
    utils::file out = utils::file::create(directory / primary_index::FILENAME);
    out.write(buffer.data(), buffer.size());
    out.sync();
    out.close();
    buffer.clear();
}

void primary_index_creator::replace(const std::filesystem::path& directory) {
    utils::replace_file(directory / primary_index::FILENAME, bytes_view(buffer.data(), buffer.size()),
                        "primary_index.rebuild");
    buffer.clear();
}

// The reader of "_index".

primary_index::primary_index(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                             const material_tuple_schema& material_schema, const std::vector<column_file>& columns,
                             uint32_t num_rows, size_t granularity)
    : material_schema(material_schema),
      path(directory / FILENAME),
      num_rows(num_rows),
      granularity(granularity) {
    if (granularity == 0) {
        throw errors::error(fmt::format("Key index granularity 0 for {}", path.string()));
    }
    if (!std::filesystem::exists(path)) {
        if (num_rows == 0) {
            throw errors::error(fmt::format("Index is empty: {}", path.string()));
        }
        rebuild(directory, schema, columns);
    }
    index_bytes = utils::file::for_reading(path).read_as_bytes();
    parse();
    check_entries();
}

void primary_index::corrupted(const std::string& what) const {
    throw errors::error(fmt::format("Index is corrupted: {}: {}", path.string(), what));
}

void primary_index::rebuild(const std::filesystem::path& directory, const velmora::schema::descriptor& schema,
                            const std::vector<column_file>& columns) const {
    // The key columns are found through the key positions: they need not lead the schema.
    std::vector<column_reader> readers;
    readers.reserve(schema.num_pkey_columns());
    for (uint32_t column : schema.get_pkey_positions()) {
        column_reader reader(columns.at(column));
        reader.load_data();
        if (reader.size() != num_rows) {
            throw errors::error(fmt::format("Bad column file data: {}: {} values in a segment of {} rows",
                                            columns[column].file_name().string(), reader.size(), num_rows));
        }
        readers.push_back(std::move(reader));
    }
    std::vector<const column_reader*> key_readers;
    for (const column_reader& reader : readers) {
        key_readers.push_back(&reader);
    }
    primary_index_creator creator;
    for (uint64_t row = 0; row < num_rows; row += granularity) {
        creator.add_key(material_schema, key_readers, static_cast<uint32_t>(row));
    }
    creator.add_key(material_schema, key_readers, num_rows - 1);
    logging::info("Rebuilding the missing key index {}", path.string());
    creator.replace(directory);
}

void primary_index::parse() {
    const uint64_t size = index_bytes.size();
    const column_t num_keys = material_schema.num_fast_elements();
    if (size == 0 && (num_keys != 0 || num_rows == 0)) {
        throw errors::error(fmt::format("Index is empty: {}", path.string()));
    }
    if (num_rows == 0) {
        corrupted("entries for a segment without rows");
    }
    const uint64_t expected = (uint64_t{num_rows} + granularity - 1) / granularity + 1;
    if (num_keys == 0) {
        // Entries of no key elements take no bytes: the row count gives their number.
        if (size != 0) {
            corrupted(fmt::format("{} bytes for a schema without key columns", size));
        }
        for (uint64_t j = 0; j < expected; ++j) {
            index.emplace_back(material_schema.num_elements());
        }
        return;
    }
    uint64_t offset = 0;
    while (offset < size) {
        material_tuple entry(material_schema.num_elements());
        for (column_t i = 0; i < num_keys; ++i) {
            const auto& info = material_schema.get_element_info(i);
            offset = (offset + info.mask) & ~uint64_t{info.mask};
            if (offset > size) {
                corrupted(fmt::format("padding of entry {} runs past the end", index.size()));
            }
            uint64_t length = info.size;
            uint64_t header = 0;
            if (info.size == 0) {
                header = detail::VARLEN_LENGTH_SIZE;
                if (size - offset < header) {
                    corrupted(fmt::format("length of entry {} runs past the end", index.size()));
                }
                length = detail::load_varlen_length(index_bytes.data() + offset);
            }
            if (size - offset - header < length) {
                corrupted(fmt::format("value of entry {} runs past the end", index.size()));
            }
            entry.set_element(i, index_bytes.data() + offset);
            offset += header + length;
        }
        index.push_back(std::move(entry));
        if (index.size() > expected) {
            break;
        }
    }
    if (index.size() != expected) {
        corrupted(fmt::format("{}{} entries for {} rows where {} are expected; a segment is read with the "
                              "MERGE_TREE_SEGMENT_KEY_INDEX_GRANULARITY ({}) it was written with",
                              index.size() > expected ? "more than " : "", index.size(), num_rows, expected,
                              granularity));
    }
}

void primary_index::check_entries() const {
    for (size_t j = 1; j < index.size(); ++j) {
        if (compare(material_schema, index[j - 1], index[j]) > 0) {
            corrupted(fmt::format("entry {} sorts before entry {}", j, j - 1));
        }
    }
}

primary_index::granules primary_index::find_granules(const material_tuple& key) const {
    const auto n = static_cast<uint32_t>(index.size());
    if (n < 2) {
        return {0, 0};
    }
    // upper: the first granule start greater than the key, else the last entry.
    uint32_t lo = 0;
    uint32_t hi = n - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (compare(material_schema, index[mid], key) > 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    const uint32_t upper = lo;
    if (upper == 0) {
        return {0, 0};
    }
    // lower: the last granule start below upper that is less than the key.
    lo = 0;
    hi = upper;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (compare(material_schema, index[mid], key) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return {lo == 0 ? 0 : lo - 1, upper};
}

std::pair<uint32_t, uint32_t> primary_index::granule_rows(const granules& g) const {
    const auto row_of = [this](uint32_t granule) {
        return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{granule} * granularity, num_rows));
    };
    const uint32_t first = row_of(g.first);
    if (g.first == g.second) {
        return {first, first};
    }
    const uint32_t last = g.second + 1 >= index.size() ? num_rows : row_of(g.second);
    return {first, std::max(first, last)};
}

uint32_t primary_index::entry_row(uint32_t j) const {
    if (j + 1 >= index.size()) {
        return num_rows - 1;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{j} * granularity, num_rows - 1));
}

void primary_index::duplicate(const std::filesystem::path& source, const std::filesystem::path& target) {
    const std::filesystem::path from = source / FILENAME;
    const std::filesystem::path to = target / FILENAME;
    if (::link(from.c_str(), to.c_str()) != 0) {
        throw errors::system_error(std::error_code(errno, std::system_category()), from.string());
    }
}

}  // namespace velmora::merge_tree
