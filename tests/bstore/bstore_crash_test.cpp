// A process that dies at any step of creating blobs leaves a store that opens,
// serves every blob whose id was returned, byte for byte, and hands out only
// ids above them: the creations run in a forked child that ends at a
// failpoint, and the parent reopens the store. An _exit keeps what the kernel
// holds, so this checks the order of the steps as a crash sees them; that
// each step is made durable is bstore_sync_test's part.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bstore/bstore.h"
#include "tests/bstore/bstore_test_util.h"
#include "tests/support/crash_child.h"
#include "tests/utils/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using velmora::bstore::bstore;
using velmora::bstore::id_t;
using velmora::test::content;
using velmora::test::payload;
using velmora::test::store_bytes;

constexpr unsigned EARLIER = 2;  // blobs in the store before the child runs
constexpr unsigned CREATED = 3;  // blobs the child creates

std::vector<std::byte> blob_bytes(unsigned k) { return payload(100 + k, k); }

TEST(bstore_crash, a_crash_at_any_step_of_create_blob_keeps_every_returned_blob) {
    const char* const points[] = {
        "file.write",
        "file.sync",
        "directory.sync",
        "bstore_manifest.before_write",
        "bstore_manifest.after_write",
        "bstore_manifest.after_file_sync",
        "bstore_manifest.after_rename",
        "bstore_manifest.after_directory_sync",
    };
    const velmora::test::temp_dir dir;
    const fs::path root = dir / "store";
    const fs::path acked = dir / "acked";  // "id k" for each blob k whose id was returned
    for (const char* point : points) {
        const auto prepare = [&] {
            fs::remove_all(root);
            const auto store = bstore::create(root.string(), "type=split");
            for (unsigned k = 0; k < EARLIER; ++k) {
                store_bytes(*store, blob_bytes(k));
            }
            std::ofstream(acked, std::ios::trunc).flush();
        };
        const auto operation = [&] {
            const auto store = bstore::open(root.string());
            std::ofstream out(acked, std::ios::app);
            for (unsigned k = EARLIER; k < EARLIER + CREATED; ++k) {
                const id_t id = store_bytes(*store, blob_bytes(k));
                out << id << ' ' << k << std::endl;
            }
        };
        const auto check = [&](unsigned nth) {
            const std::string where = std::string(point) + " pass " + std::to_string(nth);
            std::map<id_t, unsigned> returned;
            for (unsigned k = 0; k < EARLIER; ++k) {
                returned[k] = k;
            }
            std::ifstream in(acked);
            for (id_t id = 0, k = 0; in >> id >> k;) {
                EXPECT_TRUE(returned.emplace(id, static_cast<unsigned>(k)).second) << where << ": id " << id << " twice";
            }
            std::shared_ptr<bstore> store;
            ASSERT_NO_THROW(store = bstore::open(root.string())) << where;
            for (const auto& [id, k] : returned) {
                const auto b = store->get_blob(id);
                ASSERT_NE(b, nullptr) << where;
                EXPECT_EQ(content(*b), blob_bytes(k)) << where << ": blob " << id;
            }
            const id_t next = store_bytes(*store, blob_bytes(99));
            EXPECT_GT(next, returned.rbegin()->first) << where;
            EXPECT_EQ(content(*store->get_blob(next)), blob_bytes(99)) << where;
        };
        const unsigned crashes = velmora::test::crash_at_every_pass(point, prepare, operation, check);
        EXPECT_GE(crashes, CREATED) << point;
    }
}

}  // namespace
