#include "storage/table_partition.h"

#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "corvane/common/bytes_view.h"
#include "storage/empty_iterator.h"
#include "utils/exceptions.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/replace_file.h"

namespace velmora::storage {

namespace {

corvane::bytes_view name_bytes(const std::string& name) {
    return {reinterpret_cast<const std::byte*>(name.data()), name.size()};
}

}  // namespace

table_partition::table_partition(const std::filesystem::path& directory)
    : tree(std::make_unique<merge_tree::merge_tree>(directory)) {}

table_partition::table_partition(const schema::descriptor& schema, const std::filesystem::path& directory)
    : tree(std::make_unique<merge_tree::merge_tree>(schema, directory)) {}

table_partition::table_partition(const schema::descriptor& schema, const std::filesystem::path& directory,
                                 const std::string& name)
    : table_partition(schema, directory) {
    store_name(name);
}

table_partition::~table_partition() = default;

bool table_partition::is_unfinished(const std::filesystem::path& directory) {
    // What the tree's creation and store_name leave before the name is in
    // place: the schema, and the temporaries replace_file writes them through.
    static const std::set<std::string> before_name = {
        merge_tree::merge_tree::SCHEMA_FILENAME, merge_tree::merge_tree::SCHEMA_FILENAME + "_tmp",
        TABLENAME_FILENAME + "_tmp"};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        if (!before_name.contains(it->path().filename().string())) {
            return false;
        }
        // Creation writes only regular files: a directory or a link of one of
        // these names is someone else's, and is never removed as creation's.
        const std::filesystem::file_status status = it->symlink_status(ec);
        if (ec) {
            throw errors::system_error(ec, fmt::format("Could not read the type of '{}'", it->path().string()));
        }
        if (!std::filesystem::is_regular_file(status)) {
            return false;
        }
    }
    if (ec) {
        throw errors::system_error(ec, fmt::format("Could not list partition directory '{}'", directory.string()));
    }
    return true;
}

void table_partition::store_name(const std::string& name) const {
    const std::filesystem::path path = tree->get_directory() / TABLENAME_FILENAME;
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) {
        throw errors::system_error(ec ? ec : std::make_error_code(std::errc::file_exists), path.string());
    }
    // Renamed into place last and whole: a directory without it is a creation
    // that never completed.
    try {
        utils::replace_file(path, name_bytes(name), "partition.name");
    } catch (...) {
        // Renamed in, but its directory's sync failed: the name goes before the
        // failed creation's other files, so that a removal of them cut short
        // leaves a creation that never completed, not a name without its tree.
        std::error_code ignored;
        if (std::filesystem::remove(path, ignored)) {
            try {
                utils::sync_directory(path.parent_path());
            } catch (...) {
                // The creation's own failure is the one reported.
            }
        }
        throw;
    }
}

void table_partition::reset_name(const std::string& name) const {
    utils::replace_file(tree->get_directory() / TABLENAME_FILENAME, name_bytes(name), "partition.name");
}

std::string table_partition::load_name() const {
    return utils::file::for_reading(tree->get_directory() / TABLENAME_FILENAME).read_as_string();
}

void table_partition::set_registry(const std::shared_ptr<registry>& new_reg, partition_entry* new_entry) {
    reg = new_reg;
    entry = new_entry;
}

void table_partition::release() {
    if (reg) {
        reg->release(entry);
    } else {
        delete this;
    }
}

void table_partition::drop() {
    if (!tree->mark_as_dropped()) {
        return;
    }
    if (retention_token.fetch_sub(ALIVE) == ALIVE && !files_removed.exchange(true)) {
        tree->remove_dropped();
    }
}

void table_partition::add_column(const schema::column_descriptor&) { throw std::runtime_error("not implemented"); }

void table_partition::drop_column(const std::string&) { throw std::runtime_error("not implemented"); }

void table_partition::modify_column(const std::string&, const schema::column_info&) {
    throw std::runtime_error("not implemented");
}

std::unique_ptr<abstract_iterator> table_partition::get_projection_pipeline(tx_timestamp ts,
                                                                            const utils::bitset& columns) {
    if (tree->is_dropped()) {
        return std::make_unique<empty_iterator>();
    }
    // The scan's own reference keeps this partition loaded after every handle
    // to it is given back.
    if (reg) {
        reg->acquire(entry);
    }
    if ((retention_token.fetch_add(SCAN) & ALIVE) != 0) {
        try {
            auto scan = tree->get_iterator(ts, columns);
            scan->on_close = [this] { on_cursor_close(); };
            return scan;
        } catch (...) {
            on_cursor_close();
            throw;
        }
    }
    // A drop came in since the check above: back out.
    if (retention_token.fetch_sub(SCAN) == SCAN) {
        remove_files();
    }
    if (reg) {
        reg->release(entry);
    }
    return std::make_unique<empty_iterator>();
}

void table_partition::on_cursor_close() noexcept {
    if (retention_token.fetch_sub(SCAN) == SCAN) {
        remove_files();
    }
    if (!reg) {
        return;
    }
    try {
        // May destroy this partition: nothing of it is touched afterwards.
        reg->release(entry);
    } catch (const std::exception& e) {
        try {
            logging::error("Could not release a partition after its scan: {}", e.what());
        } catch (...) {
            // Nothing more can be done from a destructor.
        }
    }
}

void table_partition::remove_files() noexcept {
    // A scan backing out after the drop brings the token to 0 once more.
    if (files_removed.exchange(true)) {
        return;
    }
    try {
        tree->remove_dropped();
    } catch (const std::exception& e) {
        try {
            logging::error("Could not remove dropped partition directory '{}': {}", tree->get_directory().string(),
                           e.what());
        } catch (...) {
            // The files stay; the next start-up finds the "dropped" marker and removes them.
        }
    }
}

}  // namespace velmora::storage
