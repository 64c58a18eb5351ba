#include "merge-tree/column_reader_pack.h"

#include "merge-tree/segment.h"

namespace velmora::merge_tree {

column_reader column_reader_pack::load(const column_file& file) {
    column_reader reader(file);
    reader.load_data();
    return reader;
}

void column_reader_pack::prepare(const segment& seg, uint32_t n) {
    std::vector<column_reader> loaded;
    loaded.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        loaded.push_back(load(seg.get_column(i)));
    }
    readers = std::move(loaded);
    prepare_tombstone(seg);
}

void column_reader_pack::prepare_readers(const segment& seg, const column_picker& picker, uint32_t n) {
    if (readers.empty()) {
        readers.reserve(picker.num_columns());
    }
    for (uint32_t slot = num_readers(); slot < n; ++slot) {
        readers.push_back(load(seg.get_column(picker.schema_index(slot))));
    }
}

void column_reader_pack::prepare_readers(const segment& seg, const std::vector<uint32_t>& columns) {
    for (uint32_t column : columns) {
        readers.push_back(load(seg.get_column(column)));
    }
}

bool column_reader_pack::prepare_tombstone(const segment& seg) {
    const std::optional<column_file>& file = seg.get_tombstone_column();
    if (!file) {
        tombstone_reader.reset();
        return false;
    }
    tombstone_reader = load(*file);
    return true;
}

bool column_reader_pack::is_tombstone(uint32_t row) const {
    // Without a tombstone reader the test stops here, and the row counts as live.
    return tombstone_reader && tombstone_reader->value_bytes(row)[0] != std::byte{0};
}

void column_reader_pack::read_tuple(uint32_t row, const std::vector<uint32_t>& slots,
                                    velmora::tuple_view& tuple) const {
    tuple.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        tuple[i] = readers[slots[i]].value(row);
    }
}

void column_reader_pack::clear() {
    readers.clear();
    tombstone_reader.reset();
}

}  // namespace velmora::merge_tree
