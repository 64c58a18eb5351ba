// Writes into the active mem-table, its rotation, and the flush task that
// writes the frozen mem-tables as segments and publishes the new state.
#include <fmt/format.h>

#include "assertions/assertion_logger.h"
#include "merge-tree/merge_tree.h"
#include "merge-tree/parsed_tuple.h"
#include "utils/async.h"
#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

constexpr const char* TOO_BIG = "Inserted tuple is bigger than memtable! Please enlarge MEMTABLE_MAX_SIZE parameter.";

}  // namespace

void merge_tree::upsert(const tx_timestamp& ts, const rowid_t& rowid, corvane::bytes_view row) {
    if (dropped.load()) {
        logging::warn("Inserting to dropped table, returning immediately");
        return;
    }
    if (row.empty()) {
        return;
    }
    const parsed_tuple parsed(get_row_schema(), get_row_material_schema(), row, false);
    exclusive_lock lock(modification_mutex);
    // Dropped (and perhaps removed) while this writer waited.
    if (dropped.load()) {
        logging::warn("Inserting to dropped table, returning immediately");
        return;
    }
    ensure_memtable_for_insert(parsed.get_material_size());
    active_memtable->insert(parsed, ts, rowid);
}

bool merge_tree::remove(const tx_timestamp& ts, const rowid_t& rowid, corvane::bytes_view key) {
    exclusive_lock lock(modification_mutex);
    if (dropped.load()) {
        return false;
    }
    const parsed_tuple parsed(*key_tuple_schema, key_material_schema, key, true);
    const column_picker picker(schema);
    std::vector<std::byte> memory(parsed.get_material_size());
    const material_tuple material_key = parsed.make_material_tuple(memory.data());
    const snapshot snap = take_snapshot();
    return if_exists(snap, NEWEST, material_key, picker, [&](const tuple_view&) {
        ensure_memtable_for_insert(parsed.get_material_size());
        active_memtable->insert(parsed, ts, rowid);
    });
}

void merge_tree::flush_memtable() {
    exclusive_lock lock(modification_mutex);
    do_flush_memtable(lock);
}

bool merge_tree::wait_for_flush() {
    if (!flush_future.valid()) {
        return false;
    }
    std::future<void> flush = std::move(flush_future);
    flush.get();
    return true;
}

void merge_tree::ensure_memtable_for_insert(tuple_size_t size) {
    // Refused before anything changes: no mem-table is frozen or taken for it.
    if (size > region->get_buffer_size()) {
        throw errors::error(TOO_BIG);
    }
    if (active_memtable && !active_memtable->is_locked() && active_memtable->fits(size)) {
        return;
    }
    retry_failed_flush();
    if (active_memtable) {
        lock_and_push_active_memtable(nullptr);
    }
    active_memtable = create_memtable();
    if (active_memtable->max_size() < size) {
        throw errors::error(TOO_BIG);
    }
}

void merge_tree::retry_failed_flush() {
    try {
        wait_for_flush();
    } catch (const std::exception& e) {
        if (!get_last_memtable()) {
            // It failed after its mem-tables were published: it holds no buffer.
            logging::error("Flush of merge tree {} failed after writing its mem-tables: {}", storage_dir.string(),
                           e.what());
        }
    }
    if (!get_last_memtable()) {
        return;
    }
    // Frozen mem-tables that a failed flush left: until a retry writes them,
    // the tree takes no further buffer, so that it cannot take the region's.
    try {
        {
            exclusive_list_lock lock(memtables_mutex);
            flush_memtable_async();
        }
        wait_for_flush();
    } catch (const std::exception& e) {
        refuse_write(e.what());
    }
}

mem_table::memtable_ptr merge_tree::create_memtable() {
    if (!flush_future.valid()) {
        // Only other trees hold buffers: the region has them flushed, or
        // gives their failure while their flushes fail.
        return std::make_shared<mem_table::persistable>(schema, region->get_buffer());
    }
    // While this tree's flush may free a buffer the writer waits for it (and
    // holds the tree's lock, which nothing else needs to free one). Once that
    // flush has failed, a buffer its mem-tables hold may never come back.
    mem_table::data_region::buffer_t buffer = region->get_buffer(flush_failed);
    if (!buffer.get_data() && flush_failed.load()) {
        std::string cause = "unknown failure";
        try {
            wait_for_flush();
        } catch (const std::exception& e) {
            cause = e.what();
        }
        refuse_write(cause);
    }
    return std::make_shared<mem_table::persistable>(schema, std::move(buffer));
}

void merge_tree::refuse_write(std::string_view cause) const {
    throw errors::error(fmt::format("Flush of merge tree {} failed, so the write is refused: {}",
                                    storage_dir.string(), cause));
}

bool merge_tree::lock_and_push_active_memtable(mem_table::memtable_ptr next) {
    exclusive_list_lock lock(memtables_mutex);
    if (!active_memtable) {
        return false;
    }
    if (active_memtable->get_memtable().get_num_entries() == 0) {
        // Nothing to write (a refused row left it): its buffer simply goes back.
        active_memtable = std::move(next);
        return true;
    }
    active_memtable->lock();
    locked_memtables.push_back(std::move(active_memtable));
    active_memtable = std::move(next);
    flush_memtable_async();
    return true;
}

void merge_tree::flush_memtable_async() {
    // A failure to submit leaves the frozen mem-table in the list, readable,
    // and the state unchanged: nothing was written. The next flush takes it.
    flush_failed.store(false);
    // Pending from now: the region stalls no taker while it may free a buffer.
    region->flush_started();
    try {
        flush_future = utils::async([this] {
            try {
                write_memtables();
            } catch (...) {
                // A writer that waits for a buffer from this flush stops waiting.
                flush_failed.store(true);
                region->flush_ended();
                region->wake_takers();
                throw;
            }
            region->flush_ended();
        });
    } catch (...) {
        region->flush_ended();
        throw;
    }
}

mem_table::memtable_ptr merge_tree::get_last_memtable() const {
    std::shared_lock lock(memtables_mutex);
    return locked_memtables.empty() ? nullptr : locked_memtables.front();
}

bool merge_tree::do_flush_memtable(const exclusive_lock& proof) {
    VELMORA_ASSERT(proof.owns_lock() && proof.mutex() == &modification_mutex);
    if (removed) {
        return false;
    }
    wait_for_flush();
    const bool pushed = lock_and_push_active_memtable(nullptr);
    if (!flush_future.valid() && get_last_memtable()) {
        // Mem-tables left frozen by a failed flush: this is their retry.
        exclusive_list_lock lock(memtables_mutex);
        flush_memtable_async();
    }
    wait_for_flush();
    return pushed;
}

void merge_tree::write_memtables() {
    while (const mem_table::memtable_ptr memtable = get_last_memtable()) {
        write_memtable(memtable);
    }
}

void merge_tree::write_memtable(const mem_table::memtable_ptr& memtable) {
    std::shared_ptr<segment> seg;
    if (pending && pending->memtable == memtable) {
        // A retry: the rows are in the segment already, the mem-table let them go.
        seg = pending->seg;
    } else {
        seg = std::make_shared<segment>(namer.make_new_path(), schema, memtable->get_memtable());
        memtable->set_fallback(seg);
        pending = pending_flush{memtable, seg};
    }
    try {
        const tx_timestamp rts = get_low_watermark();
        auto state = std::make_shared<tree_state>(*get_state());
        if (state->levels.empty()) {
            state->levels.emplace_back();
        }
        // The layouts saved here carry the previous state's tag; the new one
        // reaches disk with the next save.
        if (state->levels[0].empty()) {
            // Into an empty level 0 unchanged: every version survives.
            state->levels[0].push_back(seg);
            commit(*state, std::nullopt);
        } else {
            tree_level extra{seg};
            merge_helper helper(state->levels, extra);
            helper.merge(namer, rts, get_row_material_schema());
            commit(*state, std::move(helper));
        }
        compact_levels(*state, rts, namer, get_row_material_schema(), commit_to(*state));
        {
            exclusive_list_lock lock(memtables_mutex);
            VELMORA_ASSERT(!locked_memtables.empty() && locked_memtables.front() == memtable);
            state->last_persisted = memtable->get_last_row_tag();
            update_state(state);
            locked_memtables.pop_front();
        }
    } catch (...) {
        // The published state stays whole: nothing it lists was marked.
        replaced_segments.clear();
        throw;
    }
    pending.reset();
    retire_replaced_segments();
}

}  // namespace velmora::merge_tree
