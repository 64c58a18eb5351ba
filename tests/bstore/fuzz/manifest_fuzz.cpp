// Feeds arbitrary bytes to the blob store as the manifest of a store directory
// and opens it. Opening must succeed only for a verified split manifest of at
// least 24 bytes, and the store it gives must then round-trip a blob; any
// other outcome than that or errors::error is a failure.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bstore/bstore.h"
#include "bstore/manifest.h"
#include "utils/exceptions.h"

namespace {

// The scratch store directory of this process, removed at exit.
struct scratch_dir {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("manifest_fuzz." + std::to_string(::getpid()));
    scratch_dir() { std::filesystem::create_directories(path / "blobs"); }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const scratch_dir dir;
    const std::filesystem::path manifest = dir.path / "manifest";
    {
        std::ofstream out(manifest, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::shared_ptr<velmora::bstore::bstore> store;
    try {
        store = velmora::bstore::bstore::open(dir.path.string());
    } catch (const errors::error&) {
        return 0;
    }
    const velmora::bstore::manifest_reader reader(manifest);
    check(reader.verify() && reader.type_name() == "split" && size >= 24);

    const char content[] = "blob";
    velmora::bstore::bstore::plain_data stream(content, sizeof(content));
    velmora::bstore::id_t id = 0;
    try {
        id = store->create_blob(stream);
    } catch (const errors::error&) {
        return 0;  // the manifest's next id was the last one
    }
    {
        const auto blob = store->get_blob(id);
        check(blob != nullptr && blob->size() == sizeof(content));
        char back[sizeof(content)];
        blob->read(0, back, sizeof(back));
        check(std::memcmp(back, content, sizeof(content)) == 0);
    }
    store->delete_blob(id);
    return 0;
}
