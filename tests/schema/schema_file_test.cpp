#include "schema/schema_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using corvane::corvane_type;
using velmora::NO_COLUMN;
using velmora::compression_method;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using velmora::schema::load_schema_from_file;

// The key order differs from the column order: id is key 0 and name is key 1, while the nullable
// amount is outside the key. A mix-up of column and key positions therefore shows in a round trip.
// Tests pass different versions to tell an old schema from a new one.
descriptor sample_schema(uint32_t ver = 3) {
    column_descriptor amount("amount", corvane_type::DECIMAL, true);
    amount.precision = 18;
    amount.scale = 4;
    amount.compression = compression_method::oroch;
    return descriptor({column_descriptor("name", corvane_type::STRING, false), amount,
                       column_descriptor("id", corvane_type::UUID, false)},
                      {1, NO_COLUMN, 0}, ver);
}

// A file that can't be opened gives an empty vector, not an exception. The stream buffer iterators
// copy each byte as it is, whereas formatted reading would skip whitespace values.
std::vector<std::byte> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(chars.size());
    for (size_t i = 0; i < chars.size(); i++) {
        out[i] = static_cast<std::byte>(chars[i]);
    }
    return out;
}

// The stream is closed when the function returns, so a load that follows sees all the bytes.
void write_bytes(const fs::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class schema_file : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes that run at the same time out of
        // each other's directory. A leftover from an earlier process with the same id is removed
        // first, so path doesn't exist when a test begins.
        dir = fs::temp_directory_path() /
              ("schema_file_test_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "schema";
        tmp_path = dir / "schema_tmp";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    fs::path path;
    fs::path tmp_path;
};

TEST_F(schema_file, store_and_load_round_trip) {
    const descriptor s = sample_schema();
    s.store_to_file(path);
    // The file is exactly the serialized descriptor, with nothing added around it. The truncation
    // and corruption tests rely on this when they write edited serialize() output.
    EXPECT_EQ(file_bytes(path), s.serialize());
    EXPECT_FALSE(fs::exists(tmp_path));

    const descriptor back = load_schema_from_file(path);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.get_column_info(1).precision, 18);
    EXPECT_EQ(back.get_column_info(1).compression, compression_method::dynamic);
    // sample_schema sets no size for the UUID column, so the 16 follows from the type.
    EXPECT_EQ(back.get_column_info(2).size, 16u);

    descriptor loaded;
    loaded.load_from_file(path);
    EXPECT_EQ(loaded, s);
}

TEST_F(schema_file, store_replaces_an_existing_file_and_a_stale_temporary) {
    sample_schema(1).store_to_file(path);
    // If the store wrote over this file without emptying it, any 0x55 bytes past the schema's end
    // would survive the rename, and the load would refuse them as trailing bytes.
    write_bytes(tmp_path, std::vector<std::byte>(1000, std::byte{0x55}));

    const descriptor s = sample_schema(2);
    s.store_to_file(path);
    EXPECT_EQ(load_schema_from_file(path), s);
    EXPECT_FALSE(fs::exists(tmp_path));
    const std::vector<std::byte> first = file_bytes(path);

    s.store_to_file(path);
    EXPECT_EQ(file_bytes(path), first);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir), fs::directory_iterator()),
              std::vector<fs::path>{path});
}

TEST_F(schema_file, store_in_the_current_directory_by_relative_name) {
    const fs::path cwd = fs::current_path();
    // A bare "schema" has no parent path, so the store has to take the current directory as the
    // one that holds the file. The old directory is restored before the checks, and
    // EXPECT_NO_THROW makes sure that a throwing store doesn't skip that step.
    fs::current_path(dir);
    EXPECT_NO_THROW(sample_schema().store_to_file("schema"));
    fs::current_path(cwd);
    EXPECT_EQ(load_schema_from_file(path), sample_schema());
    EXPECT_FALSE(fs::exists(tmp_path));
}

TEST_F(schema_file, failed_store_leaves_the_old_file_intact) {
    const descriptor old = sample_schema(1);
    old.store_to_file(path);
    const std::vector<std::byte> old_bytes = file_bytes(path);

    // The temporary name is taken by a directory, so the new file cannot be written.
    fs::create_directory(tmp_path);
    // With an entry inside, the directory can't be removed by a plain unlink or rmdir, so a store
    // that tries to clear the temporary name still fails.
    fs::create_directory(tmp_path / "keep");
    EXPECT_THROW(sample_schema(2).store_to_file(path), errors::system_error);
    EXPECT_EQ(file_bytes(path), old_bytes);
    EXPECT_TRUE(fs::exists(tmp_path / "keep"));

    // The final name is a directory, so the rename fails after the write.
    fs::remove_all(tmp_path);
    const fs::path blocked = dir / "blocked";
    fs::create_directories(blocked / "inside");
    EXPECT_THROW(old.store_to_file(blocked), errors::system_error);
    EXPECT_TRUE(fs::exists(blocked / "inside"));
    // The temporary was written before the rename failed, so the store has to remove it on the way
    // out.
    EXPECT_FALSE(fs::exists(dir / "blocked_tmp"));
}

TEST_F(schema_file, missing_file_fails_in_the_open) {
    try {
        load_schema_from_file(path);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const errors::system_error& e) {
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the path.
        EXPECT_EQ(std::string(e.what()).rfind(path.string() + ": ", 0), 0u) << e.what();
    }
}

TEST_F(schema_file, every_truncated_file_is_refused_naming_the_file) {
    const std::vector<std::byte> bytes = sample_schema().serialize();
    for (size_t n = 0; n < bytes.size(); n++) {
        SCOPED_TRACE(n);
        write_bytes(path, std::vector<std::byte>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        // Version 9 differs from the 3 in the file. A load that filled the descriptor before it
        // had read everything would show in the comparison after the catch.
        descriptor s = sample_schema(9);
        try {
            s.load_from_file(path);
            ADD_FAILURE() << "loaded a truncated file";
        } catch (const errors::error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(" in schema file " + path.string()), std::string::npos) << what;
        }
        EXPECT_EQ(s, sample_schema(9));
    }
}

TEST_F(schema_file, trailing_bytes_are_refused) {
    std::vector<std::byte> bytes = sample_schema().serialize();
    bytes.push_back(std::byte{0});
    write_bytes(path, bytes);
    try {
        load_schema_from_file(path);
        ADD_FAILURE() << "loaded a file with trailing bytes";
    } catch (const errors::error& e) {
        EXPECT_EQ(std::string(e.what()), "Bad schema: 1 bytes after the last column in schema file " + path.string());
    }
}

TEST_F(schema_file, schema_failures_stay_fatal) {
    std::vector<std::byte> bytes = sample_schema().serialize();
    // Only fatal_error is caught below, so adding the file name to the message must keep the
    // exception's type; a plain error would escape and fail the test.
    bytes[8] = std::byte{20};  // the first column's type: UNDEFINED
    write_bytes(path, bytes);
    try {
        load_schema_from_file(path);
        ADD_FAILURE() << "loaded an internal type";
    } catch (const errors::fatal_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported data type 20 in schema file " + path.string());
    }
}

// Every name becomes a file name in a segment directory, so a loaded schema
// passes the check that a new tree's schema passes, and only that one.
TEST_F(schema_file, names_unfit_for_files_are_refused_naming_the_file) {
    struct name_case {
        std::string name;
        std::string message;  // empty: the name loads
    };
    const std::string too_long(251, 'x');
    const std::vector<name_case> cases = {
        {"id", "Column 1 name \"id\" cannot name a file: column 0 has it too"},
        {"../evil", "Column 1 name \"../evil\" cannot name a file: it holds a '/'"},
        {"..", "Column 1 name \"..\" cannot name a file: it names a directory"},
        {"", "Column 1 name \"\" cannot name a file: it is empty"},
        {too_long, "Column 1 name \"" + too_long + "\" cannot name a file: it is longer than 250 bytes"},
        {"tx_ts", ""},
        {"_schema", ""},
        {"...", ""},
        {std::string(250, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const descriptor s({column_descriptor("id", corvane_type::INT64, false),
                            column_descriptor(c.name, corvane_type::STRING, true)},
                           {0, NO_COLUMN});
        s.store_to_file(path);
        descriptor loaded = sample_schema();
        try {
            loaded.load_from_file(path);
            EXPECT_EQ(c.message, "") << "loaded";
            EXPECT_EQ(loaded, s);
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), c.message + " in schema file " + path.string());
            EXPECT_EQ(loaded, sample_schema());
        }
    }
}

}  // namespace
