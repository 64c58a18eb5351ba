// A stand-in for the table partition, loaded by the storage in its place: it
// keeps a directory the way a partition does ("schema" stands for the tree,
// "name" holds the table name, "dropped" marks it dropped) and lets a test
// block or fail each open, creation and close through fake_partition_control.
// Every instance counts itself per directory, so a test can see whether two
// objects ever were alive over one directory at once.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/abstract_table.h"
#include "schema/descriptor.h"
#include "storage/partition_entry.h"
#include "storage/registry.h"
#include "storage/storage.h"
#include "utils/exceptions.h"
#include "utils/file.h"

namespace velmora::test {

class fake_partition;

// What a test asks of the fake partitions, and what they report. The hooks run
// on the thread that opens, creates or destroys a partition, outside every
// lock; a hook may block or throw (a throwing hook fails the open or creation).
struct fake_partition_control {
    using hook = std::function<void(const std::filesystem::path&)>;
    hook on_open;
    hook on_create;
    hook on_close;

    std::mutex mutex;
    int opens = 0;     // successful opens
    int creates = 0;   // successful creations
    int closes = 0;    // finished destructions
    int overlaps = 0;  // opens or creations while another object over the directory lived
    std::map<std::string, int> live;  // objects alive per directory

    // The one control of the running test, installed by scoped_control.
    static inline fake_partition_control* current = nullptr;
};

class scoped_control {
public:
    explicit scoped_control(fake_partition_control& control) { fake_partition_control::current = &control; }
    scoped_control(const scoped_control&) = delete;
    scoped_control& operator=(const scoped_control&) = delete;
    ~scoped_control() { fake_partition_control::current = nullptr; }
};

class fake_partition : public abstract_table {
public:
    using registry = storage::basic_registry<fake_partition>;
    using partition_entry = storage::basic_partition_entry<fake_partition>;

    explicit fake_partition(const std::filesystem::path& dir) : dir(dir) {
        run(control().on_open);
        if (!std::filesystem::exists(dir / "schema")) {
            throw errors::error(fmt::format("Could not load fake partition from directory \"{}\"", dir.string()));
        }
        dropped = std::filesystem::exists(dir / "dropped");
        enter(&fake_partition_control::opens);
    }

    fake_partition(const schema::descriptor& schema, const std::filesystem::path& dir, const std::string& name)
        : dir(dir), schema(schema) {
        run(control().on_create);
        std::filesystem::create_directories(dir);
        utils::file::for_writing(dir / "schema").write(bytes_view(reinterpret_cast<const std::byte*>("s"), 1));
        const utils::file name_file = utils::file::create(dir / "name");
        name_file.write(bytes_view(reinterpret_cast<const std::byte*>(name.data()), name.size()));
        enter(&fake_partition_control::creates);
    }

    ~fake_partition() override {
        try {
            run(control().on_close);
        } catch (...) {
            // A close reports nothing, as the real one.
        }
        fake_partition_control& c = control();
        const std::lock_guard lock(c.mutex);
        --c.live[dir.string()];
        ++c.closes;
    }

    // As the real one's: no "name" and nothing but the regular file creation
    // writes before it.
    static bool is_unfinished(const std::filesystem::path& dir) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename() != "schema" || !std::filesystem::is_regular_file(entry.symlink_status())) {
                return false;
            }
        }
        return true;
    }

    const schema::descriptor& get_schema() const override { return schema; }
    std::unique_ptr<abstract_iterator> get_projection_pipeline(tx_timestamp, const utils::bitset&) override {
        return nullptr;
    }

    void set_registry(const std::shared_ptr<registry>& new_reg, partition_entry* new_entry) {
        reg = new_reg;
        entry = new_entry;
    }
    void set_partition_id(partition_id_t id) { partition_id = id; }
    partition_id_t get_partition_id() const { return partition_id; }
    bool has_registry() const { return reg != nullptr; }

    bool is_dropped() { return dropped.load(); }
    void drop() {
        if (!dropped.exchange(true)) {
            utils::file::create(dir / "dropped");
            remove_dropped();
        }
    }
    void remove_dropped() { std::filesystem::remove_all(dir); }
    void set_low_watermark(tx_timestamp ts) { low_watermark = ts; }
    tx_timestamp get_low_watermark() const { return low_watermark.load(); }
    std::string load_name() { return utils::file::for_reading(dir / "name").read_as_string(); }

    void release() {
        if (reg) {
            reg->release(entry);
        } else {
            delete this;
        }
    }

private:
    static fake_partition_control& control() { return *fake_partition_control::current; }

    void run(const fake_partition_control::hook& hook) const {
        if (hook) {
            hook(dir);
        }
    }

    void enter(int fake_partition_control::*counter) {
        fake_partition_control& c = control();
        const std::lock_guard lock(c.mutex);
        if (c.live[dir.string()]++ > 0) {
            ++c.overlaps;
        }
        ++(c.*counter);
    }

    std::filesystem::path dir;
    schema::descriptor schema;
    std::atomic<bool> dropped{false};
    std::atomic<tx_timestamp> low_watermark{0};
    std::shared_ptr<registry> reg;
    partition_entry* entry = nullptr;
    partition_id_t partition_id{0};
};

using fake_storage = storage::basic_storage<fake_partition>;

// Lays out a partition directory as a fake partition keeps it, with a data
// file to show whether the directory's content survived.
inline void write_fake_partition(const std::filesystem::path& dir, const std::string& name, bool dropped = false) {
    std::filesystem::create_directories(dir);
    for (const auto& [file, content] : {std::pair<const char*, std::string>{"schema", "s"}, {"name", name},
                                        {"data", "rows"}}) {
        utils::file::for_writing(dir / file).write(bytes_view(content));
    }
    if (dropped) {
        utils::file::create(dir / "dropped");
    }
}

}  // namespace velmora::test
