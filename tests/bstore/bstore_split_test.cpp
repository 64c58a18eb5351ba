// The split store on one thread: ids and their persistence, blob contents and
// streams, handles and deletion, and the failures a caller sees.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bstore/bstore.h"
#include "bstore/bstore_split.h"
#include "bstore/manifest.h"
#include "tests/bstore/bstore_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::bstore::bstore;
using velmora::bstore::bstore_split;
using velmora::bstore::id_t;
using velmora::test::as_split;
using velmora::test::content;
using velmora::test::listing;
using velmora::test::manifest_next_id;
using velmora::test::payload;
using velmora::test::store_bytes;

// Hands out the given chunks one by one; optionally throws instead of the last.
class chunked_data final : public bstore::data_stream {
public:
    explicit chunked_data(std::vector<std::vector<std::byte>> chunks, bool fail_at_end = false)
        : data_stream(chunks.front().data(), chunks.front().size()), chunks(std::move(chunks)), fail_at_end(fail_at_end) {}

    bool next() override {
        if (++current == chunks.size()) {
            if (fail_at_end) {
                throw std::runtime_error("the source broke");
            }
            return false;
        }
        buffer = chunks[current].data();
        nbytes = chunks[current].size();
        return true;
    }

private:
    const std::vector<std::vector<std::byte>> chunks;
    const bool fail_at_end;
    size_t current = 0;
};

class split_store : public testing::Test {
protected:
    std::shared_ptr<bstore> reopen() { return store = bstore::open(root.string()); }

    const velmora::test::temp_dir dir;
    const fs::path root = dir / "store";
    const fs::path blobs = root / "blobs";
    std::shared_ptr<bstore> store = bstore::create(root.string(), "type=split");
};

TEST_F(split_store, ids_count_up_from_zero_and_survive_reopening) {
    EXPECT_EQ(store_bytes(*store, payload(10, 0)), 0u);
    EXPECT_EQ(manifest_next_id(root), 1u);
    EXPECT_EQ(store_bytes(*store, payload(10, 1)), 1u);
    EXPECT_EQ(manifest_next_id(root), 2u);
    reopen();
    EXPECT_EQ(store_bytes(*store, payload(10, 2)), 2u);
    EXPECT_EQ(listing(blobs), (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(listing(root), (std::set<std::string>{"blobs", "manifest"}));
    for (id_t id = 0; id < 3; ++id) {
        EXPECT_EQ(velmora::test::read_file(blobs / std::to_string(id)), payload(10, static_cast<unsigned>(id)));
    }
}

TEST_F(split_store, a_blob_reads_back_byte_for_byte_and_not_past_its_end) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{4096}, size_t{100000}}) {
        const std::vector<std::byte> bytes = payload(n, static_cast<unsigned>(n));
        const id_t id = store_bytes(*store, bytes);
        const auto b = store->get_blob(id);
        ASSERT_NE(b, nullptr) << n;
        EXPECT_EQ(b->id(), id);
        EXPECT_EQ(b->size(), n);
        EXPECT_EQ(content(*b), bytes) << n;
        std::byte one{};
        if (n > 0) {
            b->read(n - 1, &one, 1);
            EXPECT_EQ(one, bytes.back()) << n;
        }
        try {
            b->read(n, &one, 1);
            ADD_FAILURE() << n << ": read past the end";
        } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), "unexpected end of file") << n;
        }
        b->read(n, nullptr, 0);
    }
}

TEST_F(split_store, a_stream_hands_over_every_chunk_in_order) {
    const std::vector<std::vector<std::byte>> chunks = {payload(5, 1), {}, payload(3000, 2), payload(1, 3)};
    chunked_data stream(chunks);
    const auto b = store->get_blob(store->create_blob(stream));
    std::vector<std::byte> expected;
    for (const auto& c : chunks) {
        expected.insert(expected.end(), c.begin(), c.end());
    }
    EXPECT_EQ(content(*b), expected);
}

TEST_F(split_store, a_failing_stream_leaves_no_file_and_uses_up_its_id) {
    store_bytes(*store, payload(8, 0));
    chunked_data stream({payload(100, 1), payload(100, 2)}, true);
    EXPECT_THROW(store->create_blob(stream), std::runtime_error);
    EXPECT_EQ(listing(blobs), std::set<std::string>{"0"});
    EXPECT_EQ(manifest_next_id(root), 1u);
    EXPECT_EQ(store_bytes(*store, payload(8, 3)), 2u);
    EXPECT_EQ(manifest_next_id(root), 3u);
}

TEST_F(split_store, handles_share_one_file_and_outlive_the_store_and_the_delete) {
    const std::vector<std::byte> bytes = payload(777, 9);
    const id_t id = store_bytes(*store, bytes);
    auto first = store->get_blob(id);
    auto second = store->get_blob(id);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    bstore_split& split = as_split(store);
    EXPECT_EQ(split.readers_of(id), 2u);

    store->delete_blob(id);
    EXPECT_FALSE(fs::exists(blobs / "0"));
    EXPECT_EQ(store->get_blob(id), nullptr);
    EXPECT_EQ(content(*first), bytes);
    first.reset();
    EXPECT_EQ(store->get_blob(id), nullptr);

    // The handle keeps the store alive.
    store.reset();
    EXPECT_EQ(content(*second), bytes);
    second.reset();
}

TEST_F(split_store, after_the_last_handle_of_a_deleted_blob_it_has_no_file) {
    const id_t id = store_bytes(*store, payload(10, 0));
    auto handle = store->get_blob(id);
    store->delete_blob(id);
    handle.reset();
    EXPECT_EQ(as_split(store).readers_of(id), 0u);
    try {
        store->get_blob(id);
        FAIL() << "a deleted blob was opened";
    } catch (const errors::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

TEST_F(split_store, a_blob_without_a_file_is_the_open_error_and_leaves_no_entry) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store->get_blob(42);
            ADD_FAILURE() << "a missing blob was opened";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(e.code().value(), ENOENT);
            EXPECT_NE(std::string(e.what()).find((blobs / "42").string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(as_split(store).readers_of(42), 0u);
    }
    // Once the file is there, the same id opens.
    velmora::test::write_file(blobs / "42", payload(3, 4));
    const auto b = store->get_blob(42);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(content(*b), payload(3, 4));
}

TEST_F(split_store, deleting_a_blob_without_a_file_is_no_error) {
    store->delete_blob(5);
    EXPECT_EQ(as_split(store).readers_of(5), 0u);
    const id_t id = store_bytes(*store, payload(4, 0));
    store->delete_blob(id);
    store->delete_blob(id);
    EXPECT_TRUE(fs::is_empty(blobs));
    EXPECT_THROW(store->get_blob(id), errors::system_error);
}

TEST_F(split_store, a_failed_removal_is_reported_and_hides_the_blob_until_reopening) {
    for (const bool handle_open : {false, true}) {
        SCOPED_TRACE(handle_open ? "with a handle open" : "without handles");
        // A non-empty directory in place of the blob file cannot be removed
        // (and opens for reading like a file).
        const id_t id = 3;
        fs::create_directories(blobs / "3" / "inside");
        {
            const auto handle = handle_open ? store->get_blob(id) : nullptr;
            ASSERT_EQ(handle != nullptr, handle_open);
            EXPECT_THROW(store->delete_blob(id), errors::system_error);
            EXPECT_EQ(store->get_blob(id), nullptr);
        }
        // Also once the last handle has gone.
        EXPECT_EQ(store->get_blob(id), nullptr);
        // Once the removal can succeed, deleting again finishes the job.
        fs::remove(blobs / "3" / "inside");
        store->delete_blob(id);
        EXPECT_FALSE(fs::exists(blobs / "3"));
        reopen();
    }
}

TEST_F(split_store, an_id_whose_file_is_left_from_an_interrupted_creation_is_skipped) {
    // As a crash between the blob file and the manifest would leave it.
    velmora::test::write_file(blobs / "0", payload(2, 5));
    velmora::test::write_file(blobs / "1", payload(2, 6));
    EXPECT_EQ(store_bytes(*store, payload(9, 7)), 2u);
    EXPECT_EQ(manifest_next_id(root), 3u);
    EXPECT_EQ(velmora::test::read_file(blobs / "0"), payload(2, 5));
    EXPECT_EQ(velmora::test::read_file(blobs / "1"), payload(2, 6));
}

TEST_F(split_store, the_last_id_is_never_handed_out_so_the_manifest_cannot_wrap) {
    velmora::bstore::manifest_creator creator;
    creator.set_type_name("split");
    creator.set_major_version(0);
    creator.set_minor_version(0);
    velmora::bstore::bstore_manifest record{};
    record.last_blob_id = std::numeric_limits<id_t>::max() - 1;
    creator.create(root / "manifest", record);
    reopen();
    EXPECT_EQ(store_bytes(*store, payload(1, 0)), std::numeric_limits<id_t>::max() - 1);
    EXPECT_EQ(manifest_next_id(root), std::numeric_limits<id_t>::max());
    try {
        store_bytes(*store, payload(1, 0));
        FAIL() << "the last id was handed out";
    } catch (const errors::error& e) {
        EXPECT_EQ(std::string(e.what()), "The blob store '" + root.string() + "' has no blob id left");
    }
    EXPECT_EQ(manifest_next_id(root), std::numeric_limits<id_t>::max());
    EXPECT_EQ(listing(blobs).size(), 1u);
}

TEST_F(split_store, compact_changes_nothing) {
    store_bytes(*store, payload(4, 0));
    const auto before = velmora::test::read_file(root / "manifest");
    store->compact();
    EXPECT_EQ(velmora::test::read_file(root / "manifest"), before);
    EXPECT_EQ(listing(blobs), std::set<std::string>{"0"});
}

}  // namespace
