// The manifest's bytes as the format defines them, the creator's refusals and
// the reader's verify() rules, each rule on its own (the other fields valid,
// the checksum resealed).
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bstore/bstore_split.h"
#include "bstore/manifest.h"
#include "tests/bstore/bstore_test_util.h"
#include "tests/support/byte_literals.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::bstore::bstore_manifest;
using velmora::bstore::manifest_creator;
using velmora::bstore::manifest_header;
using velmora::bstore::manifest_reader;
using velmora::test::bytes_of;
using velmora::test::read_file;
using velmora::test::reseal;
using velmora::test::write_file;

manifest_creator creator_of(std::string_view name, uint8_t major, uint8_t minor) {
    manifest_creator c;
    c.set_type_name(name);
    c.set_major_version(major);
    c.set_minor_version(minor);
    return c;
}

// A header-only record, for manifests without a payload.
struct bare_manifest {
    manifest_header header;
};

// A split manifest with the next id 0, written out by hand from the format:
// the CRC-32C of its 16 bytes from offset 8 is 0x2DCC7AEC.
const std::vector<std::byte> SPLIT_AT_ZERO = bytes_of({
    0x0B, 0xB1, 0x00, 0x00, 0xEC, 0x7A, 0xCC, 0x2D, 's', 'p', 'l', 'i',
    't',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
});

class manifest : public testing::Test {
protected:
    bool verifies(const std::vector<std::byte>& bytes) const {
        write_file(path, bytes);
        return manifest_reader(path).verify();
    }

    const velmora::test::temp_dir dir;
    const fs::path path = dir / "manifest";
};

TEST_F(manifest, golden_bytes_of_a_split_manifest) {
    struct case_t {
        uint64_t next_id;
        std::vector<std::byte> bytes;  // CRC-32C values computed apart from the code
    };
    const case_t cases[] = {
        {0, SPLIT_AT_ZERO},
        {0x0102030405060708, bytes_of({0x0B, 0xB1, 0x00, 0x00, 0x7A, 0xCA, 0x1D, 0x87, 's', 'p', 'l', 'i', 't', 0x00,
                                       0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
    };
    for (const auto& c : cases) {
        bstore_manifest record{};
        record.last_blob_id = c.next_id;
        creator_of("split", 0, 0).create(path, record);
        EXPECT_EQ(read_file(path), c.bytes) << c.next_id;
        EXPECT_EQ(velmora::test::listing(dir.path()), std::set<std::string>{"manifest"});

        const manifest_reader reader(path);
        EXPECT_TRUE(reader.verify());
        EXPECT_EQ(reader.type_name(), "split");
        EXPECT_EQ(reader.major_version(), 0);
        EXPECT_EQ(reader.minor_version(), 0);
        ASSERT_NE(reader.as<bstore_manifest>(), nullptr);
        EXPECT_EQ(reader.as<bstore_manifest>()->last_blob_id, c.next_id);
    }
}

TEST_F(manifest, golden_bytes_of_a_header_only_manifest_with_versions) {
    bare_manifest record{};
    creator_of("solid", 7, 9).create(path, record);
    EXPECT_EQ(read_file(path), bytes_of({0x0B, 0xB1, 0x00, 0x00, 0x3D, 0xEA, 0xCC, 0x5D, 's', 'o', 'l', 'i', 'd', 0x00,
                                         0x07, 0x09}));
    const manifest_reader reader(path);
    EXPECT_TRUE(reader.verify());
    EXPECT_EQ(reader.type_name(), "solid");
    EXPECT_EQ(reader.major_version(), 7);
    EXPECT_EQ(reader.minor_version(), 9);
    EXPECT_NE(reader.as<bare_manifest>(), nullptr);
    EXPECT_EQ(reader.as<bstore_manifest>(), nullptr);
}

TEST_F(manifest, type_names_of_six_characters_fill_the_field_and_longer_ones_are_refused) {
    bstore_manifest record{};
    creator_of("abc123", 1, 2).create(path, record);
    const std::vector<std::byte> bytes = read_file(path);
    EXPECT_EQ(std::vector<std::byte>(bytes.begin() + 8, bytes.begin() + 14), bytes_of({'a', 'b', 'c', '1', '2', '3'}));
    const manifest_reader reader(path);
    EXPECT_TRUE(reader.verify());
    EXPECT_EQ(reader.type_name(), "abc123");

    manifest_creator c;
    try {
        c.set_type_name("abcdefg");
        FAIL() << "a seven-character name was accepted";
    } catch (const errors::fatal_error& e) {
        EXPECT_STREQ(e.what(), "The bstore type name 'abcdefg' is too long");
    }
}

TEST_F(manifest, a_shorter_second_type_name_leaves_nothing_of_the_first) {
    manifest_creator c = creator_of("abcdef", 0, 0);
    c.set_type_name("ab");
    bstore_manifest record{};
    c.create(path, record);
    const std::vector<std::byte> bytes = read_file(path);
    EXPECT_EQ(std::vector<std::byte>(bytes.begin() + 8, bytes.begin() + 14), bytes_of({'a', 'b', 0, 0, 0, 0}));
    EXPECT_TRUE(manifest_reader(path).verify());
}

TEST_F(manifest, the_creator_refuses_missing_values_in_order) {
    struct case_t {
        const char* name;
        manifest_creator creator;
        const char* message;
    };
    manifest_creator nothing;
    manifest_creator no_name;
    no_name.set_major_version(0);
    no_name.set_minor_version(0);
    manifest_creator name_only;
    name_only.set_type_name("split");
    manifest_creator no_minor = name_only;
    no_minor.set_major_version(0);
    manifest_creator no_major = name_only;
    no_major.set_minor_version(0);
    manifest_creator empty_name = creator_of("", 0, 0);
    const case_t cases[] = {
        {"nothing set", nothing, "Missing bstore type name"},
        {"versions only", no_name, "Missing bstore type name"},
        {"empty name", empty_name, "Missing bstore type name"},
        {"name only", name_only, "Missing bstore major version value"},
        {"no major version", no_major, "Missing bstore major version value"},
        {"no minor version", no_minor, "Missing bstore minor version value"},
    };
    for (const auto& c : cases) {
        bstore_manifest record{};
        try {
            c.creator.create(path, record);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const errors::fatal_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_FALSE(fs::exists(path)) << c.name;
    }

    std::byte too_short[8] = {};
    EXPECT_THROW(creator_of("split", 0, 0).create_internal(path, too_short, sizeof(too_short)), errors::fatal_error);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(manifest, every_changed_byte_from_the_checksum_on_fails_verify) {
    ASSERT_TRUE(verifies(SPLIT_AT_ZERO));
    for (size_t offset = 4; offset < SPLIT_AT_ZERO.size(); ++offset) {
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::vector<std::byte> bytes = SPLIT_AT_ZERO;
            bytes[offset] ^= std::byte{mask};
            EXPECT_FALSE(verifies(bytes)) << "offset " << offset << " mask " << int(mask);
        }
    }
}

TEST_F(manifest, verify_rules_on_their_own) {
    // Each case edits the valid split manifest and reseals its checksum.
    struct case_t {
        const char* name;
        std::vector<std::byte> bytes;
        bool valid;
    };
    const auto edited = [](std::initializer_list<std::pair<size_t, int>> changes, size_t size = 24) {
        std::vector<std::byte> bytes = SPLIT_AT_ZERO;
        for (const auto& [offset, value] : changes) {
            bytes[offset] = static_cast<std::byte>(value);
        }
        bytes.resize(size);
        reseal(bytes);
        return bytes;
    };
    const case_t cases[] = {
        {"unchanged", edited({}), true},
        {"a dash in the name", edited({{10, '-'}}), false},
        {"a space in the name", edited({{10, ' '}}), false},
        {"a space after the name", edited({{13, ' '}}), false},
        {"a byte above ASCII in the name", edited({{10, 0xE9}}), false},
        {"upper case and digits", edited({{8, 'S'}, {9, '0'}, {10, 'Z'}, {11, '9'}, {12, 'a'}}), true},
        {"a non-zero byte after the name's zero", edited({{11, 0}, {12, 'x'}}), false},
        {"a zero byte inside, then the name goes on", edited({{10, 0}}), false},
        {"an empty name", edited({{8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}}), false},
        {"an empty name with bytes after it", edited({{8, 0}}), false},
        {"a six-character name", edited({{13, 's'}}), true},
        {"versions 7 and 9", edited({{14, 7}, {15, 9}}), true},
        {"versions 255 and 255", edited({{14, 255}, {15, 255}}), true},
        {"another magic number", edited({{2, 1}}), false},
        {"15 bytes", edited({}, 15), false},
        {"8 bytes", edited({}, 8), false},
        {"header only", edited({}, 16), true},
        {"a longer payload", edited({}, 40), true},
        {"the longest manifest", edited({}, manifest_reader::MAX_MANIFEST_SIZE), true},
        {"one byte longer than that", edited({}, manifest_reader::MAX_MANIFEST_SIZE + 1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifies(c.bytes), c.valid) << c.name;
    }
    EXPECT_FALSE(verifies({}));
}

TEST_F(manifest, accessors_on_files_too_short_for_their_fields) {
    for (size_t size = 0; size < 16; ++size) {
        write_file(path, std::vector<std::byte>(SPLIT_AT_ZERO.begin(), SPLIT_AT_ZERO.begin() + size));
        const manifest_reader reader(path);
        EXPECT_FALSE(reader.verify()) << size;
        EXPECT_EQ(reader.type_name(), size >= 14 ? "split" : "") << size;
        EXPECT_EQ(reader.major_version(), 0) << size;
        EXPECT_EQ(reader.as<bare_manifest>(), nullptr) << size;
    }
}

TEST_F(manifest, a_missing_file_is_the_file_error) {
    EXPECT_THROW(manifest_reader(dir / "nothing"), errors::system_error);
}

}  // namespace
