// velmora::bstore::bstore_base: what every store type shares, its root
// directory and the manifest in it, and the two steps by which bstore::create
// and bstore::open set up a new instance. An instance is made over a path by
// its type's maker and is set up once, on one thread, before it is shared.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bstore/bstore.h"
#include "bstore/manifest.h"

namespace velmora::bstore {

class bstore_base : public bstore {
public:
    static constexpr std::string_view MANIFEST_FILE_NAME = "manifest";

    static std::filesystem::path make_manifest_path(const std::filesystem::path& path) {
        return path / MANIFEST_FILE_NAME;
    }
    const std::filesystem::path& base_path() const { return path; }

    // Makes the store on disk from the settings left after the type. Here:
    // refuses any setting ("Unrecognized settings '{}'") and an existing path
    // ("The storage directory '{}' already exists"), and writes nothing.
    virtual void create(const std::string& settings);
    // Takes the type's state from its verified manifest.
    virtual void open(const manifest_reader& reader) = 0;

protected:
    explicit bstore_base(std::filesystem::path path) : path(std::move(path)) {}
    ~bstore_base() = default;

    const std::filesystem::path path;  // the store's root directory
};

}  // namespace velmora::bstore
