/*
 * Fills a caller's tuple from the readers by slot and tests a row's tombstone byte.
 */
#include "merge-tree/column_reader_pack.h"

namespace velmora::merge_tree {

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
