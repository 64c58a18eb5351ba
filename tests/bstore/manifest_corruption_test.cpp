// Damaged manifests, as a crash, a disk or a person may leave them: every
// truncation, every flipped bit and every byte replaced, first through the
// reader and then through opening a store, which must refuse each one with
// the corrupted-manifest error and leave the directory as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bstore/bstore.h"
#include "bstore/manifest.h"
#include "tests/bstore/bstore_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::bstore::bstore;
using velmora::bstore::manifest_reader;
using velmora::test::listing;
using velmora::test::read_file;
using velmora::test::reseal;
using velmora::test::write_file;

// Every damaged form of a manifest: each truncation, each single-bit flip,
// and each byte replaced by 0x00, 0xFF and its successor.
std::vector<std::pair<std::string, std::vector<std::byte>>> damaged_forms(const std::vector<std::byte>& good) {
    std::vector<std::pair<std::string, std::vector<std::byte>>> out;
    for (size_t n = 0; n < good.size(); ++n) {
        out.emplace_back("truncated to " + std::to_string(n), std::vector<std::byte>(good.begin(), good.begin() + n));
    }
    for (size_t offset = 0; offset < good.size(); ++offset) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::byte> bytes = good;
            bytes[offset] ^= std::byte{static_cast<uint8_t>(1u << bit)};
            out.emplace_back("bit " + std::to_string(bit) + " of byte " + std::to_string(offset), std::move(bytes));
        }
        for (int value : {0x00, 0xFF, static_cast<int>(good[offset]) + 1}) {
            std::vector<std::byte> bytes = good;
            if (bytes[offset] == static_cast<std::byte>(value)) {
                continue;
            }
            bytes[offset] = static_cast<std::byte>(value);
            out.emplace_back("byte " + std::to_string(offset) + " set to " + std::to_string(value & 0xFF),
                             std::move(bytes));
        }
    }
    return out;
}

class manifest_corruption : public testing::Test {
protected:
    void SetUp() override {
        const auto store = bstore::create(root.string(), "type=split");
        for (int i = 0; i < 3; ++i) {
            velmora::test::store_bytes(*store, velmora::test::payload(10, static_cast<unsigned>(i)));
        }
        good = read_file(manifest);
    }

    // What opening the store throws, or "opened".
    std::string open_outcome() const {
        try {
            bstore::open(root.string());
            return "opened";
        } catch (const errors::fatal_error& e) {
            return e.what();
        }
    }

    const velmora::test::temp_dir dir;
    const fs::path root = dir / "store";
    const fs::path manifest = root / "manifest";
    std::vector<std::byte> good;
};

TEST_F(manifest_corruption, the_reader_rejects_every_damaged_form) {
    ASSERT_EQ(good.size(), 24u);
    for (const auto& [name, bytes] : damaged_forms(good)) {
        write_file(manifest, bytes);
        EXPECT_FALSE(manifest_reader(manifest).verify()) << name;
    }
}

TEST_F(manifest_corruption, opening_refuses_every_damaged_form_and_changes_nothing) {
    const std::string corrupted = "The storage manifest file '" + manifest.string() + "' is corrupted";
    const std::set<std::string> blobs = listing(root / "blobs");
    for (const auto& [name, bytes] : damaged_forms(good)) {
        write_file(manifest, bytes);
        EXPECT_EQ(open_outcome(), corrupted) << name;
        EXPECT_EQ(read_file(manifest), bytes) << name;
        EXPECT_EQ(listing(root), (std::set<std::string>{"blobs", "manifest"})) << name;
        EXPECT_EQ(listing(root / "blobs"), blobs) << name;
    }
    write_file(manifest, good);
    EXPECT_EQ(open_outcome(), "opened");
}

TEST_F(manifest_corruption, a_split_manifest_that_verifies_but_is_short_is_refused) {
    const std::string corrupted = "The storage manifest file '" + manifest.string() + "' is corrupted";
    for (size_t n = 16; n < 24; ++n) {
        std::vector<std::byte> bytes(good.begin(), good.begin() + n);
        reseal(bytes);
        write_file(manifest, bytes);
        ASSERT_TRUE(manifest_reader(manifest).verify()) << n;
        EXPECT_EQ(open_outcome(), corrupted) << n;
    }
    // A longer record verifies and opens: only its first 24 bytes are the split record.
    std::vector<std::byte> longer = good;
    longer.resize(40, std::byte{0x5A});
    reseal(longer);
    write_file(manifest, longer);
    const auto store = bstore::open(root.string());
    EXPECT_EQ(velmora::test::store_bytes(*store, {}), 3u);
}

TEST_F(manifest_corruption, an_oversized_file_is_refused) {
    std::vector<std::byte> huge = good;
    huge.resize(manifest_reader::MAX_MANIFEST_SIZE * 16);
    reseal(huge);
    write_file(manifest, huge);
    EXPECT_FALSE(manifest_reader(manifest).verify());
    EXPECT_EQ(open_outcome(), "The storage manifest file '" + manifest.string() + "' is corrupted");
}

}  // namespace
