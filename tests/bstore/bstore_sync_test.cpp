// The split store's durability, seen in the system calls it makes: every
// directory that create makes is fsynced into its parent; a blob file
// is written, fsynced and closed and its directory fsynced before the manifest
// that counts it is replaced through "manifest_tmp" (fsync, rename, fsync of
// the root). A failure at any step throws, leaves no blob file and no
// temporary behind, keeps a whole manifest, and never lets the id come back.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bstore/bstore.h"
#include "bstore/manifest.h"
#include "tests/bstore/bstore_test_util.h"
#include "tests/support/syscall_recorder.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using syscall_recorder::call;
using syscall_recorder::event;
using velmora::bstore::bstore;
using velmora::test::listing;
using velmora::test::manifest_next_id;
using velmora::test::payload;
using velmora::test::read_file;
using velmora::test::store_bytes;

class bstore_sync : public testing::Test {
protected:
    // The calls other than writes, each file named relative to the scratch directory ("." for itself).
    std::vector<std::string> steps(const std::vector<event>& events) const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.what != call::write) {
                out.push_back(std::string(syscall_recorder::name(e.what)) + " " + relative(e.path) +
                              (e.what == call::rename ? " -> " + relative(e.to) : std::string()));
            }
        }
        return out;
    }

    std::string relative(const fs::path& p) const {
        return p == dir ? std::string(".") : p.lexically_relative(dir).string();
    }

    // The index of the first event matching, or the end.
    static size_t index_of(const std::vector<event>& events, call what, const fs::path& path) {
        const auto it = std::find_if(events.begin(), events.end(),
                                     [&](const event& e) { return e.what == what && e.path == path; });
        return static_cast<size_t>(it - events.begin());
    }

    const velmora::test::temp_dir scratch;
    const fs::path dir = fs::canonical(scratch.path());
    const fs::path root = dir / "store";
    const fs::path blobs = root / "blobs";
    const fs::path manifest = root / "manifest";
    const fs::path manifest_tmp = root / "manifest_tmp";
};

// Each directory made (a missing level above the root too) is synced into its
// parent, and the root holding "blobs" is synced before the first manifest is
// renamed into it.
TEST_F(bstore_sync, create_makes_every_new_directory_durable_then_replaces_the_manifest) {
    struct case_t {
        std::string store;  // relative to the scratch directory
        std::vector<std::string> directories;
    };
    const case_t cases[] = {
        {"store", {"mkdir store", "fsync .", "close .", "mkdir store/blobs", "fsync store", "close store"}},
        {"up/store",
         {"mkdir up", "fsync .", "close .", "mkdir up/store", "fsync up", "close up", "mkdir up/store/blobs",
          "fsync up/store", "close up/store"}},
    };
    for (const case_t& c : cases) {
        const fs::path store_root = dir / c.store;
        syscall_recorder::start(dir);
        bstore::create(store_root.string(), "type=split");
        const std::vector<event> events = syscall_recorder::stop();
        const std::string tmp = c.store + "/manifest_tmp";
        std::vector<std::string> expected = c.directories;
        for (const std::string& step : {"fsync " + tmp, "close " + tmp, "rename " + tmp + " -> " + c.store + "/manifest",
                                        "fsync " + c.store, "close " + c.store}) {
            expected.push_back(step);
        }
        EXPECT_EQ(steps(events), expected) << c.store;
        EXPECT_EQ(events[index_of(events, call::fsync, store_root / "manifest_tmp")].size, 24u) << c.store;
        EXPECT_EQ(listing(store_root), (std::set<std::string>{"blobs", "manifest"})) << c.store;
    }
}

TEST_F(bstore_sync, a_blob_file_is_durable_before_the_manifest_counts_it) {
    const auto store = bstore::create(root.string(), "type=split");
    store_bytes(*store, payload(10, 0));
    const std::vector<std::byte> bytes = payload(70000, 1);

    syscall_recorder::start(dir);
    EXPECT_EQ(store_bytes(*store, bytes), 1u);
    const std::vector<event> events = syscall_recorder::stop();

    const std::vector<std::string> expected = {
        "fsync store/blobs/1", "close store/blobs/1", "fsync store/blobs", "close store/blobs",
        "fsync store/manifest_tmp", "close store/manifest_tmp", "rename store/manifest_tmp -> store/manifest",
        "fsync store", "close store",
    };
    EXPECT_EQ(steps(events), expected);
    const size_t blob_sync = index_of(events, call::fsync, blobs / "1");
    const size_t blobs_dir_close = index_of(events, call::close, blobs);
    const size_t manifest_sync = index_of(events, call::fsync, manifest_tmp);
    ASSERT_LT(manifest_sync, events.size());
    EXPECT_EQ(events[blob_sync].size, bytes.size());
    EXPECT_EQ(events[manifest_sync].size, 24u);
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].what != call::write) {
            continue;
        }
        const bool blob_write = events[i].path == blobs / "1" && i < blob_sync;
        const bool manifest_write = events[i].path == manifest_tmp && blobs_dir_close < i && i < manifest_sync;
        EXPECT_TRUE(blob_write || manifest_write) << syscall_recorder::to_string(events[i]);
    }
    EXPECT_EQ(manifest_next_id(root), 2u);
}

TEST_F(bstore_sync, a_failed_step_of_create_blob_leaves_the_store_whole) {
    struct case_t {
        const char* name;
        call what;
        fs::path on;
        uint64_t next_on_disk;  // what the manifest records afterwards
    };
    const case_t cases[] = {
        {"write of the blob", call::write, blobs / "1", 1},
        {"fsync of the blob", call::fsync, blobs / "1", 1},
        {"fsync of the blobs directory", call::fsync, blobs, 1},
        {"write of the manifest", call::write, manifest_tmp, 1},
        {"fsync of the manifest", call::fsync, manifest_tmp, 1},
        {"rename of the manifest", call::rename, manifest_tmp, 1},
        // Past the rename the manifest counts the id, which is still not handed out.
        {"fsync of the root", call::fsync, root, 2},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        const auto store = bstore::create(root.string(), "type=split");
        store_bytes(*store, payload(10, 0));
        const std::vector<std::byte> old_manifest = read_file(manifest);

        syscall_recorder::start(dir);
        syscall_recorder::fail(c.what, c.on, 1, EIO);
        try {
            store_bytes(*store, payload(5000, 1));
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO) << c.name;
        }
        const std::vector<event> events = syscall_recorder::stop();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const event& e) { return e.error != 0; }))
            << c.name << ": the fault was not reached";

        EXPECT_EQ(listing(blobs), std::set<std::string>{"0"}) << c.name;
        EXPECT_EQ(listing(root), (std::set<std::string>{"blobs", "manifest"})) << c.name;
        EXPECT_TRUE(velmora::bstore::manifest_reader(manifest).verify()) << c.name;
        if (c.next_on_disk == 1) {
            EXPECT_EQ(read_file(manifest), old_manifest) << c.name;
        }
        EXPECT_EQ(manifest_next_id(root), c.next_on_disk) << c.name;
        EXPECT_EQ(velmora::test::content(*bstore::open(root.string())->get_blob(0)), payload(10, 0)) << c.name;

        // The failed id is used up: the next blob and the manifest go past it.
        EXPECT_EQ(store_bytes(*store, payload(3, 2)), 2u) << c.name;
        EXPECT_EQ(manifest_next_id(root), 3u) << c.name;
    }
}

TEST_F(bstore_sync, a_store_whose_manifest_cannot_be_written_is_taken_away) {
    fs::create_directory(dir / "other");
    for (call what : {call::write, call::fsync, call::rename}) {
        syscall_recorder::start(dir);
        syscall_recorder::fail(what, manifest_tmp, 1, EIO);
        EXPECT_THROW(bstore::create(root.string(), "type=split"), errors::system_error) << syscall_recorder::name(what);
        syscall_recorder::stop();
        EXPECT_EQ(listing(dir), std::set<std::string>{"other"}) << syscall_recorder::name(what);
    }
    bstore::create(root.string(), "type=split");
    EXPECT_TRUE(bstore::exists(root.string()));
}

TEST_F(bstore_sync, a_delete_fsyncs_the_blobs_directory) {
    const auto store = bstore::create(root.string(), "type=split");
    const auto id = store_bytes(*store, payload(10, 0));
    syscall_recorder::start(dir);
    store->delete_blob(id);
    const std::vector<event> events = syscall_recorder::stop();
    EXPECT_EQ(steps(events),
              (std::vector<std::string>{"remove store/blobs/0", "fsync store/blobs", "close store/blobs"}));
    EXPECT_TRUE(fs::is_empty(blobs));
}

}  // namespace
