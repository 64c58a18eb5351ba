// Creating and opening stores: the settings text, the checks on the directory
// and its manifest with their exact messages and error classes, and the solid
// type that refuses everything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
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
using velmora::bstore::bstore_manifest;
using velmora::bstore::manifest_creator;
using velmora::bstore::manifest_header;
using velmora::test::listing;
using velmora::test::read_file;

enum class kind { none, error, fatal };

// What a call threw: none, exactly errors::error, or errors::fatal_error; and the message.
std::pair<kind, std::string> outcome(const std::function<void()>& call) {
    try {
        call();
        return {kind::none, {}};
    } catch (const errors::fatal_error& e) {
        return {kind::fatal, e.what()};
    } catch (const errors::error& e) {
        EXPECT_EQ(typeid(e), typeid(errors::error)) << e.what();
        return {kind::error, e.what()};
    }
}

void write_manifest(const fs::path& root, std::string_view type, uint64_t next_id) {
    manifest_creator creator;
    creator.set_type_name(type);
    creator.set_major_version(0);
    creator.set_minor_version(0);
    bstore_manifest record{};
    record.last_blob_id = next_id;
    creator.create(root / "manifest", record);
}

class bstore_test : public testing::Test {
protected:
    const velmora::test::temp_dir dir;
    const fs::path root = dir / "store";
};

TEST_F(bstore_test, settings) {
    struct case_t {
        const char* settings;
        kind error;
        std::string message;
    };
    const case_t cases[] = {
        {"type=split", kind::none, ""},
        {" \ttype \t= \tsplit\t ", kind::none, ""},
        {"type=solid;type=split", kind::none, ""},
        {"type=split;", kind::error, "Missing delimiter(s) '=' in string ''"},
        {"", kind::error, "Missing delimiter(s) '=' in string ''"},
        {"type=split;x", kind::error, "Missing delimiter(s) '=' in string 'x'"},
        {"type", kind::error, "Missing delimiter(s) '=' in string 'type'"},
        {"type=split;x=1", kind::error, "Unrecognized settings 'x=1'"},
        {"x=1;type=split; y = 2 ", kind::error, "Unrecognized settings 'x=1;y=2'"},
        {"type=split;=", kind::error, "Unrecognized settings '='"},
        {"type=split;x=a=b", kind::error, "Unrecognized settings 'x=a=b'"},
        {"type=other", kind::error, "Unknown bstore type 'other'"},
        {"type=SPLIT", kind::error, "Unknown bstore type 'SPLIT'"},
        {"Type=split", kind::error, "Unknown bstore type ''"},
        {"x=1", kind::error, "Unknown bstore type ''"},
        {"type=", kind::error, "Unknown bstore type ''"},
        {"type=split;type=other", kind::error, "Unknown bstore type 'other'"},
    };
    for (const auto& c : cases) {
        const auto [error, message] = outcome([&] { bstore::create(root.string(), c.settings); });
        EXPECT_EQ(error, c.error) << c.settings << ": " << message;
        EXPECT_EQ(message, c.message) << c.settings;
        if (c.error == kind::none) {
            EXPECT_EQ(listing(root), (std::set<std::string>{"blobs", "manifest"})) << c.settings;
            EXPECT_TRUE(fs::is_directory(root / "blobs")) << c.settings;
            EXPECT_TRUE(fs::is_empty(root / "blobs")) << c.settings;
            const std::vector<std::byte> manifest = read_file(root / "manifest");
            EXPECT_EQ(manifest.size(), 24u) << c.settings;
            EXPECT_EQ(velmora::test::manifest_next_id(root), 0u) << c.settings;
            EXPECT_TRUE(bstore::exists(root.string())) << c.settings;
            fs::remove_all(root);
        } else {
            EXPECT_FALSE(fs::exists(root)) << c.settings;
        }
    }
}

TEST_F(bstore_test, create_refuses_an_existing_path_and_leaves_it_untouched) {
    fs::create_directory(root);
    velmora::test::write_file(root / "mine", {std::byte{1}});
    for (const char* settings : {"type=split", "type=solid"}) {
        const auto [error, message] = outcome([&] { bstore::create(root.string(), settings); });
        EXPECT_EQ(error, kind::fatal) << settings;
        EXPECT_EQ(message, "The storage directory '" + root.string() + "' already exists") << settings;
        EXPECT_EQ(listing(root), std::set<std::string>{"mine"}) << settings;
    }
    // The settings are checked first.
    EXPECT_EQ(outcome([&] { bstore::create(root.string(), "type=split;x=1"); }).second, "Unrecognized settings 'x=1'");

    const fs::path file = dir / "file";
    velmora::test::write_file(file, {});
    EXPECT_EQ(outcome([&] { bstore::create(file.string(), "type=split"); }).first, kind::fatal);
}

TEST_F(bstore_test, create_makes_missing_parent_directories) {
    const fs::path deep = dir / "a" / "b" / "store";
    const auto store = bstore::create(deep.string(), "type=split");
    EXPECT_TRUE(bstore::exists(deep.string()));
    EXPECT_EQ(velmora::test::store_bytes(*store, {std::byte{7}}), 0u);
}

TEST_F(bstore_test, exists_looks_for_a_directory_with_a_manifest_file) {
    EXPECT_FALSE(bstore::exists(root.string()));
    velmora::test::write_file(root, {});
    EXPECT_FALSE(bstore::exists(root.string())) << "a file";
    fs::remove(root);
    fs::create_directory(root);
    EXPECT_FALSE(bstore::exists(root.string())) << "no manifest";
    fs::create_directory(root / "manifest");
    EXPECT_FALSE(bstore::exists(root.string())) << "a manifest directory";
    fs::remove(root / "manifest");
    velmora::test::write_file(root / "manifest", {std::byte{0}});
    EXPECT_TRUE(bstore::exists(root.string())) << "the manifest is not read";
}

TEST_F(bstore_test, open_checks_the_directory_and_the_manifest) {
    const std::string manifest = (root / "manifest").string();
    struct case_t {
        const char* name;
        std::function<void()> prepare;
        kind error;
        std::string message;
    };
    const case_t cases[] = {
        {"no directory", [] {}, kind::fatal, "The storage directory '" + root.string() + "' doesn't exist"},
        {"a file for the directory", [&] { velmora::test::write_file(root, {}); }, kind::fatal,
         "The storage directory '" + root.string() + "' doesn't exist"},
        {"no manifest", [&] { fs::create_directory(root); }, kind::fatal,
         "The storage manifest file '" + manifest + "' doesn't exist"},
        {"a manifest directory", [&] { fs::create_directories(root / "manifest"); }, kind::fatal,
         "The storage manifest file '" + manifest + "' doesn't exist"},
        {"an empty manifest",
         [&] {
             fs::create_directory(root);
             velmora::test::write_file(root / "manifest", {});
         },
         kind::fatal, "The storage manifest file '" + manifest + "' is corrupted"},
        {"an unknown type",
         [&] {
             fs::create_directory(root);
             write_manifest(root, "other", 0);
         },
         kind::error, "Unknown bstore type 'other'"},
        {"a solid manifest",
         [&] {
             fs::create_directory(root);
             write_manifest(root, "solid", 0);
         },
         kind::fatal, "Unimplemented function 'open'"},
        {"a split manifest", [&] { bstore::create(root.string(), "type=split"); }, kind::none, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        c.prepare();
        const auto [error, message] = outcome([&] { bstore::open(root.string()); });
        EXPECT_EQ(error, c.error) << c.name << ": " << message;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST_F(bstore_test, the_version_bytes_are_not_consulted) {
    fs::create_directory(root);
    fs::create_directory(root / "blobs");
    manifest_creator creator;
    creator.set_type_name("split");
    creator.set_major_version(7);
    creator.set_minor_version(9);
    bstore_manifest record{};
    record.last_blob_id = 5;
    creator.create(root / "manifest", record);
    const auto store = bstore::open(root.string());
    EXPECT_EQ(velmora::test::store_bytes(*store, {}), 5u);
}

TEST_F(bstore_test, the_solid_type_creates_nothing_and_refuses_every_operation) {
    const auto store = bstore::create(root.string(), "type=solid");
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(fs::exists(root));
    bstore::plain_data data(nullptr, 0);
    struct case_t {
        const char* function;
        std::function<void()> call;
    };
    const case_t cases[] = {
        {"get_blob", [&] { store->get_blob(0); }},
        {"create_blob", [&] { store->create_blob(data); }},
        {"delete_blob", [&] { store->delete_blob(0); }},
        {"compact", [&] { store->compact(); }},
    };
    for (const auto& c : cases) {
        const auto [error, message] = outcome(c.call);
        EXPECT_EQ(error, kind::fatal) << c.function;
        EXPECT_EQ(message, std::string("Unimplemented function '") + c.function + "'");
    }
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
