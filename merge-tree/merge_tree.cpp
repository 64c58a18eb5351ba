#include "merge-tree/merge_tree.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/config.h"
#include "common/identifier.h"
#include "merge-tree/mem-table/grid.h"
#include "schema/column_names.h"
#include "schema/schema_file.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"
#include "utils/file.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

std::shared_ptr<mem_table::data_region> take_region() {
    return mem_table::grid::get_instance().get_or_create_region(profile_id_t("0"),
                                                               config::get_config().get_data_region_size());
}

}  // namespace

merge_tree::merge_tree(const std::filesystem::path& directory)
    : storage_dir(directory), namer(directory, 1), region(take_region()) {
    try {
        const bool marked = std::filesystem::exists(storage_dir / DROPPED_FILENAME);
        dropped.store(marked);
        if (marked && !std::filesystem::exists(storage_dir / SCHEMA_FILENAME)) {
            // A removal cut short after the schema went: open empty, so that
            // the owner can finish the removal.
            derive_schemas();
            current_state = std::make_shared<tree_state>();
        } else {
            schema.load_from_file(storage_dir / SCHEMA_FILENAME);
            derive_schemas();
            recover();
        }
        region->register_flusher(this);
    } catch (const std::exception& e) {
        throw errors::error(
            fmt::format("Could not load merge-tree from directory \"{}\" : {}", storage_dir.string(), e.what()));
    }
}

merge_tree::merge_tree(const velmora::schema::descriptor& table_schema, const std::filesystem::path& directory)
    : schema(table_schema), storage_dir(directory), namer(directory, 1), region(take_region()) {
    derive_schemas();
    std::set<std::string> names;
    for (uint32_t i = 0; i < schema.num_columns(); ++i) {
        if (schema.is_pkey_column(i) && schema.get_column_info(i).nullable) {
            throw errors::error("Nullable column in key segment");
        }
        names.insert(schema.get_column_name(i));
    }
    if (names.size() < schema.num_columns()) {
        throw errors::error("Can't create merge-tree with given schema.");
    }
    // Each name becomes a file name inside the segment directories.
    velmora::schema::check_column_names_for_files(schema);
    check_new_schema(directory);
    // Durable in its parent, and so are the parents made for it: a tree
    // whose flushes were acknowledged must not vanish with its directory.
    utils::create_directories_durably(storage_dir);
    schema.store_to_file(storage_dir / SCHEMA_FILENAME);
    recover();
    region->register_flusher(this);
}

merge_tree::~merge_tree() {
    try {
        region->unregister_flusher(this);
    } catch (const std::exception& e) {
        logging::error("Failed to unregister {}: {}", storage_dir.string(), e.what());
    }
    exclusive_lock lock(modification_mutex);
    // A second round takes the mem-tables a failed first round left frozen,
    // so that one transient error does not lose them.
    for (int round = 0; round < 2; ++round) {
        try {
            do_flush_memtable(lock);
            break;
        } catch (const std::exception& e) {
            logging::error("Failed to flush memtable to {}", storage_dir.string());
            logging::error("{}", e.what());
        }
    }
    if (flush_future.valid()) {
        flush_future.wait();
    }
}

void merge_tree::check_new_schema(const std::filesystem::path& directory) const {
    const std::filesystem::path file = directory / SCHEMA_FILENAME;
    if (!std::filesystem::exists(file)) {
        return;
    }
    // Opening another table's segments under this schema would misread them.
    if (!(velmora::schema::load_schema_from_file(file) == schema)) {
        throw errors::error(fmt::format(
            "Can't create merge-tree in {}: the directory holds a tree with a different schema", directory.string()));
    }
}

void merge_tree::derive_schemas() {
    key_tuple_schema = std::make_unique<storage::tuple_schema>(storage::key_only, schema);
    key_material_schema = schema.get_material_key_schema();
    row_tuple_schema = std::make_unique<storage::tuple_schema>(schema);
    row_material_schema = std::make_unique<material_tuple_schema>(schema.get_material_schema());
}

bool merge_tree::flush() {
    exclusive_lock lock(modification_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return false;
    }
    try {
        return do_flush_memtable(lock);
    } catch (const std::exception& e) {
        // The region tells its takers which tree failed, and why.
        throw errors::error(fmt::format("Flush of merge tree {} failed: {}", storage_dir.string(), e.what()));
    }
}

void merge_tree::set_low_watermark(tx_timestamp ts) {
    std::lock_guard lock(low_watermark_mutex);
    low_watermark = ts;
}

tx_timestamp merge_tree::get_low_watermark() const {
    std::lock_guard lock(low_watermark_mutex);
    return low_watermark;
}

bool merge_tree::mark_as_dropped() {
    exclusive_lock lock(modification_mutex);
    if (dropped.load()) {
        return false;
    }
    try {
        utils::failpoint::check("dropped.before_create");
        utils::file marker = utils::file::for_writing(storage_dir / DROPPED_FILENAME);
        marker.sync();
        marker.close();
        utils::sync_directory(storage_dir);
        utils::failpoint::check("dropped.after_sync");
    } catch (...) {
        // Not durable: the tree is not dropped, and a marker left behind would
        // make the next open take it as dropped all the same.
        remove_marker_after_failure();
        throw;
    }
    // Only now: writes check the flag without the lock, and one that saw it
    // set before the marker was durable would be lost if the marker failed.
    dropped.store(true);
    return true;
}

void merge_tree::remove_marker_after_failure() noexcept {
    const std::filesystem::path marker = storage_dir / DROPPED_FILENAME;
    std::error_code ec;
    if (!std::filesystem::remove(marker, ec) && !ec) {
        return;
    }
    try {
        if (ec) {
            throw std::system_error(ec);
        }
        utils::sync_directory(storage_dir);
    } catch (const std::exception& e) {
        logging::error("Could not take back the drop marker {}: {}", marker.string(), e.what());
    }
}

void merge_tree::remove_dropped() {
    exclusive_lock lock(modification_mutex);
    try {
        do_flush_memtable(lock);
    } catch (const std::exception& e) {
        // The rows go with the tree anyway.
        logging::warn("Flush before removing {} failed: {}", storage_dir.string(), e.what());
    }
    if (flush_future.valid()) {
        flush_future.wait();
    }
    removed = true;
    active_memtable.reset();
    {
        exclusive_list_lock list_lock(memtables_mutex);
        locked_memtables.clear();
    }
    pending.reset();
    // The marker goes last, on disk too, so that a removal cut short still
    // reads as dropped.
    for (const auto& entry : std::filesystem::directory_iterator(storage_dir)) {
        if (entry.path().filename() != DROPPED_FILENAME) {
            std::filesystem::remove_all(entry.path());
        }
    }
    utils::sync_directory(storage_dir);
    std::filesystem::remove_all(storage_dir);
}

size_t merge_tree::get_max_size(level_t level) { return velmora::merge_tree::get_max_size(level); }

}  // namespace velmora::merge_tree
