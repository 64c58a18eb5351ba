// velmora::bstore::bstore_split: the "split" store type, one file per blob
// under root/"blobs", named by its id in decimal, and the next free id in the
// manifest. A blob file is durable before a manifest counts it, and the
// manifest only ever grows, so a returned id is never handed out again.
// Thread safety: every operation may run on any thread at once. The mutex
// guards the map of blobs being read or deleted; opening a blob file and
// reading through handles happen outside it, while a removal happens under
// it, so a handle never refers to a file unlinked between lookup and open.
// The create mutex orders id taking and manifest writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bstore/bstore_base.h"
#include "bstore/manifest.h"

namespace velmora::bstore {

// The split type's manifest record.
struct bstore_manifest {
    manifest_header header;
    id_t last_blob_id;  // the next id to hand out
};
static_assert(sizeof(bstore_manifest) == 24);

class bstore_split final : public bstore_base, public std::enable_shared_from_this<bstore_split> {
public:
    static constexpr std::string_view TYPE_NAME = "split";
    static constexpr std::string_view BLOBS_DIR = "blobs";

    static std::shared_ptr<bstore_base> make_instance(const std::filesystem::path& path);

    explicit bstore_split(std::filesystem::path path) : bstore_base(std::move(path)) {}

    // The first reader of an id opens its file while later ones wait; when
    // that open fails, every one of them gets its error and the entry goes.
    std::unique_ptr<blob> get_blob(id_t id) override;
    // A failure removes the blob file it made; the id it took stays used.
    id_t create_blob(data_stream& stream) override;
    // A missing file is no error; a failed removal is, and then get_blob of
    // the id gives null until the store is opened again.
    void delete_blob(id_t id) override;
    void compact() override {}

    // Makes root/"blobs" (and root) and the manifest with next id 0.
    void create(const std::string& settings) override;
    // A verified manifest too short for the split record is refused as corrupted.
    void open(const manifest_reader& reader) override;

    std::filesystem::path id_to_path(id_t id) const;
    // The open handles of a blob and the readers opening or waiting for its
    // file; 0 when it has no entry. For diagnostics and tests.
    uint32_t readers_of(id_t id) const;

private:
    struct blob_info;
    class blob_impl;

    // Drops one reader of the entry (under the held lock); the last one takes
    // the entry out of the map and closes its file after unlocking.
    void release_blob(id_t id, const std::shared_ptr<blob_info>& entry, std::unique_lock<std::mutex>& lock);
    void release_blob(id_t id, const std::shared_ptr<blob_info>& entry);
    // Called with the create mutex held.
    void write_manifest(id_t next_id) const;

    // The blobs being read or deleted, each entry alive while a reader or a
    // waiter holds it: an entry taken out of the map stays valid for them.
    std::map<id_t, std::shared_ptr<blob_info>> blob_info_map;
    mutable std::mutex blob_info_mutex;  // guards the map and every entry's state

    std::mutex create_mutex;  // guards last_blob_id and the manifest file
    id_t last_blob_id = 0;    // the next id to hand out
};

}  // namespace velmora::bstore
