#include "merge-tree/mem-table/persistable.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "assertions/assertion_logger.h"
#include "common/compare.h"
#include "common/material_tuple_cursor.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree::mem_table {

namespace {

// The requested columns of a stored row as views into its bytes; a removal
// has no columns past its key.
void read_columns(const entry& e, const material_tuple_schema& schema, const column_picker& picker,
                  tuple_view& row) {
    for (column_t i = 0; i < row.size(); ++i) {
        const column_t element = picker.memtab_tuple_element(i);
        row[i] = element < e.tuple.num_elements() ? e.tuple.get_element_value(schema, element) : value_view();
    }
}

}  // namespace

persistable::persistable(const schema::descriptor& schema, data_region::buffer_t buffer)
    : schema(schema),
      material_key_schema(schema.get_material_key_schema()),
      material_row_schema(schema.get_material_schema()),
      _mem_table(std::make_shared<mem_table>(schema, std::move(buffer))) {}

void persistable::insert(const parsed_tuple& row, tx_timestamp ts, const rowid_t& rowid) {
    std::unique_lock lock(mutex);
    if (locked.load()) {
        throw errors::error("Inserting in the RO memtable!");
    }
    _mem_table->insert(row, ts);
    last_row = persisted_row_tag(ts, rowid);
}

search_result<flat_tuple> persistable::search(tx_timestamp read_ts, const material_tuple& key,
                                              const column_picker& picker) const {
    std::shared_lock lock(mutex);
    if (fallback) {
        return search_fallback(read_ts, key, picker);
    }
    const auto found = _mem_table->search(read_ts, material_key_schema, key);
    switch (found.index()) {
        case 2:
            return tombstone_t{};
        case 3: {
            tuple_view row(picker.num_output_columns());
            read_columns(std::get<3>(found).get(), material_row_schema, picker, row);
            return flat_tuple(row);
        }
        default:
            return std::monostate{};
    }
}

std::size_t persistable::max_size() const {
    std::shared_lock lock(mutex);
    return fallback ? 0 : _mem_table->max_size();
}

persisted_row_tag persistable::get_last_row_tag() const {
    std::shared_lock lock(mutex);
    return last_row;
}

persistable::iterator persistable::get_iterator(const material_tuple_schema& row_schema,
                                                const column_picker& picker) {
    std::shared_ptr<persistable> self = shared_from_this();
    std::shared_lock lock(mutex);
    const primary_key_index::iterator start = _mem_table ? _mem_table->begin() : primary_key_index::iterator();
    iterator it(std::move(self), start, row_schema, picker);
    it.update_cache();
    return it;
}

void persistable::set_fallback(std::shared_ptr<segment> seg) {
    std::shared_ptr<mem_table> released;
    {
        std::unique_lock lock(mutex);
        fallback = std::move(seg);
        released = std::move(_mem_table);
    }
    // Freeing the nodes happens outside the lock, and only when no row pin
    // still holds the mem-table.
}

persistable::iterator::iterator(std::shared_ptr<persistable> owner, primary_key_index::iterator start,
                                const material_tuple_schema& schema, const column_picker& picker)
    : primary_key_index::iterator(start),
      owner(std::move(owner)),
      schema(&schema),
      cached_key(schema.num_elements()),
      picker(picker) {}

void persistable::iterator::update_cache() {
    if (owner->fallback) {
        update_cache_fallback();
        return;
    }
    if (leaf == nullptr) {
        exhausted = true;
        return;
    }
    const entry& e = leaf->children[index];
    entry_id = e.id();
    // Entries with one key and timestamp stand side by side, in the order the
    // segment keeps them, and a later one goes in before them all: the count
    // of those after this entry stays right, and the switch to the segment
    // finds this entry by it.
    equal_after = 0;
    primary_key_index::iterator ahead(leaf, index);
    for (++ahead; ahead != primary_key_index::iterator() && ahead->tx_ts == e.tx_ts &&
                  velmora::compare(owner->material_key_schema, ahead->tuple, e.tuple) == 0;
         ++ahead) {
        ++equal_after;
    }
    cached_ts = e.tx_ts;
    cached_tombstone = e.tombstone;

    // The key laid out as in the mem-table, so that it compares in place.
    const column_t n = schema->num_fast_elements();
    std::size_t total = 0;
    for (column_t i = 0; i < n; ++i) {
        const auto& info = schema->get_element_info(i);
        total = (total + info.mask) & ~std::size_t{info.mask};
        total += info.size != 0 ? info.size : detail::VARLEN_LENGTH_SIZE + e.tuple.get_element(i).varlen_size();
    }
    if (cached_key_data.size() < total + 15) {
        cached_key_data.resize(total + 15);
    }
    std::byte* out = cached_key_data.data();
    for (column_t i = 0; i < n; ++i) {
        const auto& info = schema->get_element_info(i);
        out = material_tuple_cursor::align(out, info.mask);
        const std::byte* in = e.tuple.get_element(i).get_data();
        const std::size_t length =
            info.size != 0 ? info.size : detail::VARLEN_LENGTH_SIZE + detail::load_varlen_length(in);
        std::memcpy(out, in, length);
        cached_key.set_element(i, out);
        out += length;
    }
}

void persistable::iterator::memtable_iterator_catchup() {
    while (leaf != nullptr && leaf->children[index].id() != entry_id) {
        primary_key_index::iterator::operator++();
    }
    VELMORA_DEV_ASSERT(leaf != nullptr, "a mem-table cursor lost its entry");
}

bool persistable::iterator::get_next_tuple() {
    std::shared_lock lock(owner->mutex);
    if (owner->fallback) {
        lock.unlock();
        return get_next_tuple_fallback();
    }
    if (exhausted) {
        return false;
    }
    memtable_iterator_catchup();
    primary_key_index::iterator::operator++();
    update_cache();
    return !exhausted;
}

persistable::row_pin persistable::iterator::read_tuple(const material_tuple_schema& row_schema, tuple_view& row) {
    row.resize(picker.num_output_columns());
    std::shared_lock lock(owner->mutex);
    if (owner->fallback) {
        lock.unlock();
        read_tuple_fallback(row);
        return {};
    }
    VELMORA_ASSERT(!exhausted, "read_tuple on a mem-table cursor without a current row");
    memtable_iterator_catchup();
    read_columns(leaf->children[index], row_schema, picker, row);
    return owner->_mem_table;
}

}  // namespace velmora::merge_tree::mem_table
