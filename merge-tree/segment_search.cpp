// Key searches inside one segment: the index narrows a key to a run of rows,
// a binary search over the loaded key columns finds the row.
#include <cstring>

#include <fmt/format.h>

#include "common/compare.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/segment.h"
#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

tx_timestamp timestamp_at(const column_reader& reader, uint32_t row) {
    tx_timestamp ts;
    std::memcpy(&ts, reader.value_bytes(row).data(), sizeof(ts));
    return ts;
}

}  // namespace

int segment::compare_row(const material_tuple& key, const column_reader_pack& pack, uint32_t first_slot,
                         uint32_t row) const {
    for (column_t i = 0; i < material_schema.num_fast_elements(); ++i) {
        const auto& info = material_schema.get_element_info(i);
        const int c = velmora::compare(info.type, key.get_element_bytes(material_schema, i),
                                       pack.get_reader(first_slot + i).value_bytes(row));
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

void segment::check_granule_bounds(const primary_index::granules& g, const column_reader_pack& pack,
                                   uint32_t first_slot) const {
    if (pack.num_readers() < first_slot + material_schema.num_fast_elements()) {
        throw errors::fatal_error(fmt::format("A reader pack of {} readers cannot search the keys of segment {}",
                                              pack.num_readers(), directory.string()));
    }
    for (uint32_t j : {g.first, g.second}) {
        if (j < index.num_entries() && compare_row(index.get_entry(j), pack, first_slot, index.entry_row(j)) != 0) {
            throw errors::error(fmt::format("Index is corrupted: {}: entry {} is not the key of row {}",
                                            index.get_path().string(), j, index.entry_row(j)));
        }
    }
}

search_result<uint32_t> segment::position(tx_timestamp ts, const material_tuple& key,
                                          column_reader_pack& pack) const {
    const primary_index::granules g = index.find_granules(key);
    if (g.first == g.second) {
        return std::monostate{};
    }
    return search_position(ts, key, pack, g);
}

search_result<uint32_t> segment::search_position(tx_timestamp ts, const material_tuple& key,
                                                 const column_reader_pack& pack,
                                                 const primary_index::granules& g) const {
    const auto [first, last] = index.granule_rows(g);
    if (first == last) {
        logging::debug("Key not found, returning");
        return std::monostate{};
    }
    check_granule_bounds(g, pack, 1);
    const column_reader& tx_ts = pack.get_reader(0);
    // A row sorts before (key, ts) when its key is less, or equal with a newer timestamp.
    uint32_t lo = first;
    uint32_t hi = last;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = compare_row(key, pack, 1, mid);
        if (c > 0 || (c == 0 && timestamp_at(tx_ts, mid) > ts)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < last && compare_row(key, pack, 1, lo) == 0) {
        return lo;
    }
    if (lo > first && compare_row(key, pack, 1, lo - 1) == 0) {
        logging::debug("Key found but the timestamp is off, returning");
        return upcoming_t{};
    }
    logging::debug("Key not found, returning");
    return std::monostate{};
}

search_result<flat_tuple> segment::search(tx_timestamp ts, const material_tuple& key,
                                          const column_picker& picker) const {
    const primary_index::granules g = index.find_granules(key);
    if (g.first == g.second) {
        return std::monostate{};
    }
    column_reader_pack pack;
    pack.prepare_readers(*this, picker, picker.num_match_columns());
    const search_result<uint32_t> found = search_position(ts, key, pack, g);
    if (found.index() != 3) {
        if (std::holds_alternative<upcoming_t>(found)) {
            return upcoming_t{};
        }
        return std::monostate{};
    }
    const uint32_t row = std::get<uint32_t>(found);
    if (pack.prepare_tombstone(*this) && pack.is_tombstone(row)) {
        return tombstone_t{};
    }
    pack.prepare_readers(*this, picker, picker.num_columns());
    tuple_view values;
    pack.read_tuple(row, picker.get_output_index(), values);
    return flat_tuple(values);
}

uint32_t segment::bound(const material_tuple& key, bool upper) const {
    const primary_index::granules g = index.find_granules(key);
    const auto [first, last] = index.granule_rows(g);
    if (first == last) {
        return first;
    }
    column_reader_pack pack;
    pack.prepare_readers(*this, schema.get_pkey_positions());
    check_granule_bounds(g, pack, 0);
    uint32_t lo = first;
    uint32_t hi = last;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = compare_row(key, pack, 0, mid);
        if (c > 0 || (upper && c == 0)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

uint32_t segment::lower_bound(const material_tuple& key) const { return bound(key, false); }

uint32_t segment::upper_bound(const material_tuple& key) const { return bound(key, true); }

}  // namespace velmora::merge_tree
