#include "bstore/bstore_split.h"

#include <condition_variable>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "utils/exceptions.h"
#include "utils/file.h"
#include "utils/log.h"

namespace velmora::bstore {

// One blob being read or deleted.
struct bstore_split::blob_info {
    utils::file blob_file;          // closed until the first reader has opened it
    uint32_t readers = 0;           // handles, and readers opening or waiting for the file
    bool deleted = false;           // get_blob gives null
    bool removal_failed = false;    // the file is still there: the entry stays, readers or not
    bool file_is_ready = false;     // the first reader has opened the file
    std::exception_ptr open_error;  // why the first reader could not; the entry is then out of the map
    std::condition_variable cv;     // readers and deletes waiting for the first reader

    bool opening() const { return readers > 0 && !file_is_ready; }
    bool settled() const { return file_is_ready || open_error != nullptr; }
};

class bstore_split::blob_impl final : public blob {
public:
    blob_impl(id_t id, std::shared_ptr<bstore_split> store, std::shared_ptr<blob_info> entry)
        : blob(id), store(std::move(store)), entry(std::move(entry)) {}
    ~blob_impl() override { store->release_blob(id(), entry); }

    uint64_t size() const override { return entry->blob_file.size(); }
    void read(uint64_t offset, void* buffer, size_t n) const override { entry->blob_file.read(offset, buffer, n); }

private:
    const std::shared_ptr<bstore_split> store;  // kept alive while the handle is
    const std::shared_ptr<blob_info> entry;     // its file stays open until the last handle goes
};

namespace {

// The creator of every split manifest, made once per process.
const manifest_creator& make_manifest_creator() {
    static const manifest_creator creator = [] {
        manifest_creator c;
        c.set_type_name(bstore_split::TYPE_NAME);
        c.set_major_version(0);
        c.set_minor_version(0);
        return c;
    }();
    return creator;
}

}  // namespace

std::shared_ptr<bstore_base> bstore_split::make_instance(const std::filesystem::path& path) {
    return std::make_shared<bstore_split>(path);
}

std::filesystem::path bstore_split::id_to_path(id_t id) const { return path / BLOBS_DIR / std::to_string(id); }

void bstore_split::write_manifest(id_t next_id) const {
    bstore_manifest record{};
    record.last_blob_id = next_id;
    make_manifest_creator().create(make_manifest_path(path), record);
}

void bstore_split::create(const std::string& settings) {
    bstore_base::create(settings);
    // The root, "blobs" in it and every level made above the root are
    // durable before the first manifest is renamed into place in the root.
    utils::create_directories_durably(path / BLOBS_DIR);
    // The directory did not exist: a store that could not be finished is
    // taken away again, so that the path can be created anew.
    try {
        write_manifest(last_blob_id);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        throw;
    }
}

void bstore_split::open(const manifest_reader& reader) {
    const auto* record = reader.as<bstore_manifest>();
    if (record == nullptr) {
        throw errors::fatal_error(
            fmt::format("The storage manifest file '{}' is corrupted", make_manifest_path(path).string()));
    }
    last_blob_id = record->last_blob_id;
}

std::unique_ptr<blob> bstore_split::get_blob(id_t id) {
    std::unique_lock lock(blob_info_mutex);
    auto it = blob_info_map.find(id);
    if (it == blob_info_map.end()) {
        it = blob_info_map.emplace(id, std::make_shared<blob_info>()).first;
    }
    const std::shared_ptr<blob_info> entry = it->second;
    if (entry->deleted) {
        return nullptr;
    }
    if (entry->readers++ > 0) {
        entry->cv.wait(lock, [&] { return entry->settled(); });
        if (entry->open_error) {
            std::rethrow_exception(entry->open_error);
        }
    } else {
        lock.unlock();
        utils::file file;
        std::exception_ptr error;
        try {
            file = utils::file::for_reading(id_to_path(id));
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            // The waiters hold the entry; a later get_blob starts afresh.
            entry->open_error = error;
            const auto failed = blob_info_map.find(id);
            if (failed != blob_info_map.end() && failed->second == entry) {
                blob_info_map.erase(failed);
            }
            entry->cv.notify_all();
            std::rethrow_exception(error);
        }
        entry->blob_file = std::move(file);
        entry->file_is_ready = true;
        entry->cv.notify_all();
    }
    try {
        return std::make_unique<blob_impl>(id, shared_from_this(), entry);
    } catch (...) {
        release_blob(id, entry, lock);
        throw;
    }
}

void bstore_split::release_blob(id_t id, const std::shared_ptr<blob_info>& entry,
                                std::unique_lock<std::mutex>& lock) {
    if (--entry->readers > 0) {
        return;
    }
    utils::file file = std::move(entry->blob_file);
    const auto it = blob_info_map.find(id);
    if (it != blob_info_map.end() && it->second == entry && !entry->removal_failed) {
        blob_info_map.erase(it);
    }
    lock.unlock();
    file.close();
}

void bstore_split::release_blob(id_t id, const std::shared_ptr<blob_info>& entry) {
    std::unique_lock lock(blob_info_mutex);
    release_blob(id, entry, lock);
}

id_t bstore_split::create_blob(data_stream& stream) {
    id_t id = 0;
    utils::file out;
    for (;;) {
        {
            const std::lock_guard lock(create_mutex);
            // The manifest must always name an id above every one handed out.
            if (last_blob_id == std::numeric_limits<id_t>::max()) {
                throw errors::error(fmt::format("The blob store '{}' has no blob id left", path.string()));
            }
            id = last_blob_id++;
        }
        try {
            out = utils::file::create(id_to_path(id));
            break;
        } catch (const errors::system_error& e) {
            // A creation that a crash cut short leaves a file that no manifest
            // counts and nobody was given the id of: the id is skipped, the file kept.
            if (e.code() != std::errc::file_exists) {
                throw;
            }
            logging::warn("Skipping blob id {} of the blob store '{}': its file exists", id, path.string());
        }
    }
    const std::filesystem::path blob_path = id_to_path(id);
    try {
        do {
            out.write(stream.data(), stream.size());
        } while (stream.next());
        out.sync();
        out.close();
        utils::sync_directory(path / BLOBS_DIR);
        const std::lock_guard lock(create_mutex);
        write_manifest(last_blob_id);
    } catch (...) {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(blob_path, ignored);
        throw;
    }
    return id;
}

void bstore_split::delete_blob(id_t id) {
    const std::filesystem::path blob_path = id_to_path(id);
    std::unique_lock lock(blob_info_mutex);
    auto it = blob_info_map.find(id);
    // A reader that is opening the file asked first: it gets its handle
    // before the file goes.
    while (it != blob_info_map.end() && it->second->opening()) {
        const std::shared_ptr<blob_info> entry = it->second;
        entry->cv.wait(lock, [&] { return entry->settled(); });
        it = blob_info_map.find(id);
    }
    if (it == blob_info_map.end()) {
        it = blob_info_map.emplace(id, std::make_shared<blob_info>()).first;
    }
    blob_info& entry = *it->second;
    entry.deleted = true;
    std::error_code ec;
    const bool removed = std::filesystem::remove(blob_path, ec);
    entry.removal_failed = static_cast<bool>(ec);
    if (ec) {
        throw errors::system_error(ec, blob_path.string());
    }
    if (entry.readers == 0) {
        blob_info_map.erase(it);
    }
    lock.unlock();
    if (removed) {
        utils::sync_directory(path / BLOBS_DIR);
    }
}

uint32_t bstore_split::readers_of(id_t id) const {
    const std::lock_guard lock(blob_info_mutex);
    const auto it = blob_info_map.find(id);
    return it == blob_info_map.end() ? 0 : it->second->readers;
}

}  // namespace velmora::bstore
