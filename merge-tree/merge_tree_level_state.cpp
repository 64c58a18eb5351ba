// The level cursor of the merged scan: its segment loads on the worker pool
// and its walk over the loaded segments.
#include <utility>

#include "merge-tree/merge_tree_iterator.h"
#include "merge-tree/segment.h"
#include "utils/async.h"
#include "utils/failpoint.h"

namespace velmora::merge_tree {

merge_tree_iterator::level_state::level_state(merge_tree_iterator& parent, const tree_level& level)
    : parent(parent), seg(level.end()), seg_to_load(level.begin()), end_segment(level.end()) {
    try {
        for (std::size_t i = 0; i < PREFETCH_SEGMENTS; ++i) {
            schedule_load();
        }
        start_segment();
    } catch (...) {
        drain();
        throw;
    }
}

merge_tree_iterator::level_state::~level_state() { drain(); }

void merge_tree_iterator::level_state::schedule_load() {
    // A segment without rows has nothing to read and is never current.
    while (seg_to_load != end_segment && (*seg_to_load)->get_num_tuples() == 0) {
        ++seg_to_load;
    }
    if (seg_to_load == end_segment) {
        load_queue.stop();
        return;
    }
    // Plain pointers: the iterator's tree state keeps the segment alive and the
    // cursor waits for the load before it goes. The pool destroys a finished
    // task only after its future is ready, so a shared reference here could be
    // the segment's last one and remove a retired directory after the scan.
    const segment* target = seg_to_load->get();
    const column_picker* picker = &parent.picker;
    pending_load load{seg_to_load, velmora::utils::async([target, picker] {
                          velmora::utils::failpoint::check(LOAD_FAILPOINT);
                          column_reader_pack loaded;
                          loaded.prepare_readers(*target, *picker, picker->num_columns());
                          loaded.prepare_tombstone(*target);
                          return loaded;
                      })};
    try {
        load_queue.push(std::move(load));
    } catch (...) {
        load.pack.wait();
        throw;
    }
    ++seg_to_load;
}

bool merge_tree_iterator::level_state::start_segment() {
    pending_load load;
    if (!load_queue.pop(load)) {
        seg = end_segment;
        seg_tuple = 0;
        seg_num_tuples = 0;
        ts_data = nullptr;
        tombstones = nullptr;
        output_readers.clear();
        pack.clear();
        return false;
    }
    column_reader_pack loaded = load.pack.get();
    schedule_load();
    pack = std::move(loaded);
    seg = load.seg;
    seg_tuple = 0;
    seg_num_tuples = (*seg)->get_num_tuples();
    ts_data = pack.get_reader(0).data();
    tombstones = pack.get_tombstone_reader();
    const std::vector<uint32_t>& slots = parent.picker.get_output_index();
    output_readers.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        output_readers[i] = &pack.get_reader(slots[i]);
    }
    return true;
}

void merge_tree_iterator::level_state::drain() noexcept {
    load_queue.stop();
    pending_load load;
    while (load_queue.pop(load)) {
        if (load.pack.valid()) {
            load.pack.wait();
        }
    }
}

}  // namespace velmora::merge_tree
