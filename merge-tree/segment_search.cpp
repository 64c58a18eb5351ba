// Key searches inside one segment: the index narrows a key to a run of rows,
// a binary search over the key columns finds the row. A point search reads
// only the blocks that hold the rows it looks at; the other searches run over
// whole loaded columns.
#include <cstring>

#include <fmt/format.h>

#include "common/compare.h"
#include "merge-tree/block_pack.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/segment.h"
#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

// The rows of loaded readers, by slot, as a search reads them.
class loaded_rows {
public:
    explicit loaded_rows(const column_reader_pack& pack) : pack(pack) {}

    uint32_t num_slots() const { return pack.num_readers(); }
    corvane::bytes_view value_bytes(uint32_t slot, uint32_t row) const {
        return pack.get_reader(slot).value_bytes(row);
    }

private:
    const column_reader_pack& pack;
};

template <typename Rows>
tx_timestamp timestamp_at(Rows& rows, uint32_t row) {
    tx_timestamp ts;
    std::memcpy(&ts, rows.value_bytes(0, row).data(), sizeof(ts));
    return ts;
}

}  // namespace

template <typename Rows>
int segment::compare_row(const material_tuple& key, Rows& rows, uint32_t first_slot, uint32_t row) const {
    for (column_t i = 0; i < material_schema.num_fast_elements(); ++i) {
        const auto& info = material_schema.get_element_info(i);
        const int c = velmora::compare(info.type, key.get_element_bytes(material_schema, i),
                                       rows.value_bytes(first_slot + i, row));
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

template <typename Rows>
void segment::check_granule_bounds(const primary_index::granules& g, Rows& rows, uint32_t first_slot) const {
    if (rows.num_slots() < first_slot + material_schema.num_fast_elements()) {
        throw errors::fatal_error(fmt::format("A reader pack of {} readers cannot search the keys of segment {}",
                                              rows.num_slots(), directory.string()));
    }
    for (uint32_t j : {g.first, g.second}) {
        if (j < index.num_entries() && compare_row(index.get_entry(j), rows, first_slot, index.entry_row(j)) != 0) {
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
    loaded_rows rows(pack);
    return find_version(ts, key, rows, g);
}

template <typename Rows>
search_result<uint32_t> segment::find_version(tx_timestamp ts, const material_tuple& key, Rows& rows,
                                              const primary_index::granules& g) const {
    const auto [first, last] = index.granule_rows(g);
    if (first == last) {
        logging::debug("Key not found, returning");
        return std::monostate{};
    }
    check_granule_bounds(g, rows, 1);
    // A row sorts before (key, ts) when its key is less, or equal with a newer timestamp.
    uint32_t lo = first;
    uint32_t hi = last;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = compare_row(key, rows, 1, mid);
        if (c > 0 || (c == 0 && timestamp_at(rows, mid) > ts)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < last && compare_row(key, rows, 1, lo) == 0) {
        return lo;
    }
    if (lo > first && compare_row(key, rows, 1, lo - 1) == 0) {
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
    block_pack blocks(*this, picker);
    const search_result<uint32_t> found = find_version(ts, key, blocks, g);
    if (found.index() != 3) {
        if (std::holds_alternative<upcoming_t>(found)) {
            return upcoming_t{};
        }
        return std::monostate{};
    }
    const uint32_t row = std::get<uint32_t>(found);
    if (blocks.is_tombstone(row)) {
        return tombstone_t{};
    }
    tuple_view values;
    blocks.read_tuple(row, picker.get_output_index(), values);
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
    loaded_rows rows(pack);
    check_granule_bounds(g, rows, 0);
    uint32_t lo = first;
    uint32_t hi = last;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = compare_row(key, rows, 0, mid);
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
