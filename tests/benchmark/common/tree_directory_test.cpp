// The directory a benchmark writes into: which entries a merge tree and its
// segment directories may own, that only such a directory is emptied (a real
// tree's included), and the size measured on disk.
#include "benchmark/common/tree_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/common/printed_number.h"
#include "merge-tree/merge_tree.h"
#include "tests/merge-tree/tree_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

using velmora::benchmark::is_segment_entry;
using velmora::benchmark::is_tree_entry;
using velmora::benchmark::recreate_tree_directory;

void touch(const std::filesystem::path& path, std::size_t size = 0) {
    std::ofstream(path) << std::string(size, 'x');
}

TEST(tree_directory, tree_entries) {
    struct entry {
        const char* name;
        bool directory;
        bool owned;
    };
    for (const entry& e : {entry{"schema", false, true}, entry{"dropped", false, true}, entry{"_layout_7", false, true},
                           entry{"_layout_007", false, true}, entry{"schema_tmp", false, true},
                           entry{"_layout_12_tmp", false, true}, entry{"12", true, true},
                           entry{"12", false, false}, entry{"schema", true, false}, entry{"_layout_", false, false},
                           entry{"_layout_1x", false, false}, entry{"_layout_1", true, false},
                           entry{"dropped_tmp", false, false}, entry{"notes.txt", false, false},
                           entry{"1a", true, false}, entry{"_tmp", false, false},
                           entry{"99999999999999999999", true, false}}) {
        EXPECT_EQ(is_tree_entry(e.name, e.directory), e.owned) << e.name << (e.directory ? "/" : "");
    }
}

TEST(tree_directory, segment_entries) {
    struct entry {
        const char* name;
        bool owned;
    };
    for (const entry& e : {entry{"_schema", true}, entry{"_schema_tmp", true}, entry{"_index", true},
                           entry{"_index_tmp", true}, entry{"_tx_ts", true}, entry{"_tombstone", true},
                           entry{"key.bin", true}, entry{"field0.bin", true}, entry{"_x.bin", true},
                           entry{".bin", false}, entry{"key.bin_tmp", false}, entry{"_tx_ts_tmp", false},
                           entry{"_tombstone_tmp", false}, entry{"schema", false}, entry{"_layout_3", false},
                           entry{"photo.jpg", false}, entry{"_tmp", false}, entry{"tx_ts", false},
                           entry{"_index.bak", false}}) {
        EXPECT_EQ(is_segment_entry(e.name), e.owned) << e.name;
    }
}

TEST(tree_directory, creates_a_missing_directory_with_its_parents) {
    velmora::test::temp_dir dir;
    recreate_tree_directory(dir / "a/b/c");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a/b/c"));
}

TEST(tree_directory, empties_a_directory_of_tree_entries_only) {
    velmora::test::temp_dir dir;
    touch(dir / "schema");
    touch(dir / "_layout_3");
    std::filesystem::create_directory(dir / "2");
    for (const char* name : {"anything.bin", "_schema", "_tx_ts", "_tombstone", "_index"}) {
        touch(dir / "2" / name);
    }
    // A segment cut short while its schema or index was stored, and one not begun.
    std::filesystem::create_directory(dir / "3");
    for (const char* name : {"anything.bin", "_tx_ts", "_schema_tmp", "_index_tmp"}) {
        touch(dir / "3" / name);
    }
    std::filesystem::create_directory(dir / "4");
    recreate_tree_directory(dir.path());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    recreate_tree_directory(dir.path());  // an empty one stays empty
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(tree_directory, refuses_a_directory_of_other_files_and_removes_nothing) {
    velmora::test::temp_dir dir;
    touch(dir / "schema");
    std::filesystem::create_directory(dir / "2");
    touch(dir / "thesis.tex");
    try {
        recreate_tree_directory(dir.path());
        FAIL() << "no refusal";
    } catch (const errors::error& e) {
        EXPECT_NE(std::string(e.what()).find("\"thesis.tex\", which is not part of a merge tree"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "schema"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2"));
    EXPECT_TRUE(std::filesystem::exists(dir / "thesis.tex"));
}

// What a directory holds that recreate_tree_directory must refuse, naming one
// of `named`, and keep as it was.
struct refused_case {
    const char* what;
    std::vector<std::string> directories;  // made in this order
    std::vector<std::string> files;        // made with 3 bytes each
    std::vector<std::string> named;        // the entries the refusal may name
};

void expect_refused_and_kept(const refused_case& c) {
    SCOPED_TRACE(c.what);
    velmora::test::temp_dir dir;
    for (const std::string& d : c.directories) {
        std::filesystem::create_directory(dir / d);
    }
    for (const std::string& f : c.files) {
        touch(dir / f, 3);
    }
    try {
        recreate_tree_directory(dir.path());
        ADD_FAILURE() << "no refusal";
    } catch (const errors::error& e) {
        bool names_one = false;
        for (const std::string& n : c.named) {
            names_one |= std::string(e.what()) == "Refusing to remove the directory " + dir.path().string() +
                                                      ": it holds \"" + n + "\", which is not part of a merge tree";
        }
        EXPECT_TRUE(names_one) << e.what();
    }
    for (const std::string& d : c.directories) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / d)) << d;
    }
    for (const std::string& f : c.files) {
        EXPECT_EQ(std::filesystem::file_size(dir / f), 3U) << f;
    }
}

// A numbered directory is a segment's only when all it holds is: someone's
// folders of years are refused, wherever the foreign entry is, and kept whole.
TEST(tree_directory, refuses_numbered_directories_of_other_files_and_removes_nothing) {
    for (const refused_case& c : {
             refused_case{"a photo in each of two years", {"2019", "2020"},
                          {"schema", "2019/photo.jpg", "2020/photo.jpg"}, {"2019/photo.jpg", "2020/photo.jpg"}},
             refused_case{"a subdirectory beside segment files", {"7", "7/holiday"},
                          {"schema", "7/_schema", "7/key.bin", "7/holiday/a.bin"}, {"7/holiday"}},
             refused_case{"a foreign file beside a real segment's", {"2", "5"},
                          {"schema", "2/_schema", "2/_tx_ts", "5/_index", "5/notes.txt"}, {"5/notes.txt"}},
         }) {
        expect_refused_and_kept(c);
    }
}

// A merge tree writes its "schema" before any segment, and its removal takes
// the "dropped" marker last: numbered directories beside neither are not a
// tree's, even when their files look like a segment's or there are none.
TEST(tree_directory, refuses_numbered_directories_without_a_tree_marker_and_removes_nothing) {
    for (const refused_case& c : {
             refused_case{"firmware images", {"1", "2"}, {"1/router.bin", "2/router.bin", "2/_index"}, {"1", "2"}},
             refused_case{"empty years", {"2019", "2020"}, {}, {"2019", "2020"}},
             refused_case{"a layout file but no schema", {"3"}, {"_layout_3", "3/_schema"}, {"3"}},
         }) {
        expect_refused_and_kept(c);
    }
}

TEST(tree_directory, a_link_named_schema_marks_no_tree) {
    velmora::test::temp_dir dir;
    std::filesystem::create_directories(dir / "t" / "2");
    touch(dir / "real_schema");
    std::filesystem::create_symlink(dir / "real_schema", dir / "t" / "schema");
    EXPECT_THROW(recreate_tree_directory(dir / "t"), errors::error);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "t" / "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "t" / "schema"));
}

// What a removal cut short leaves: the marker and what had not gone yet.
TEST(tree_directory, empties_a_dropped_tree_without_its_schema) {
    velmora::test::temp_dir dir;
    touch(dir / "dropped");
    std::filesystem::create_directory(dir / "5");
    touch(dir / "5" / "key.bin");
    recreate_tree_directory(dir.path());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(tree_directory, refuses_a_link_in_a_numbered_directory) {
    velmora::test::temp_dir dir;
    std::filesystem::create_directories(dir / "t" / "2");
    touch(dir / "t" / "schema");
    touch(dir / "thesis.tex");
    std::filesystem::create_symlink(dir / "thesis.tex", dir / "t" / "2" / "key.bin");
    EXPECT_THROW(recreate_tree_directory(dir / "t"), errors::error);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "t" / "2" / "key.bin"));
}

TEST(tree_directory, empties_a_real_tree_with_its_segments) {
    velmora::test::temp_dir dir;
    const std::filesystem::path tree_dir = dir / "t";
    {
        velmora::merge_tree::merge_tree tree(velmora::test::tree_schema(), tree_dir);
        for (std::int64_t k = 1; k <= 5; ++k) {
            const std::vector<std::byte> row = velmora::test::row_bytes(k, {k, "s"});
            tree.upsert(k, {0, 0}, velmora::bytes_view(row.data(), row.size()));
        }
        const std::vector<std::byte> key = velmora::test::key_bytes(3);
        tree.remove(6, {0, 0}, velmora::bytes_view(key.data(), key.size()));
    }
    std::size_t segments = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(tree_dir)) {
        if (entry.is_directory()) {
            ++segments;
            EXPECT_TRUE(std::filesystem::exists(entry.path() / "_tombstone"));
        }
    }
    ASSERT_GT(segments, 0U) << "the tree wrote no segment";
    recreate_tree_directory(tree_dir);
    EXPECT_TRUE(std::filesystem::is_empty(tree_dir));
}

TEST(tree_directory, refuses_a_file_and_a_link_in_place_of_the_directory) {
    velmora::test::temp_dir dir;
    touch(dir / "file");
    EXPECT_THROW(recreate_tree_directory(dir / "file"), errors::error);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file"));
    std::filesystem::create_directory(dir / "target");
    std::filesystem::create_directory_symlink(dir / "target", dir / "link");
    EXPECT_THROW(recreate_tree_directory(dir / "link"), errors::error);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

TEST(tree_directory, size_on_disk_counts_the_files_below) {
    velmora::test::temp_dir dir;
    touch(dir / "schema", 10);
    std::filesystem::create_directories(dir / "2" / "deeper");
    touch(dir / "2" / "a.bin", 100);
    touch(dir / "2" / "deeper" / "b", 1000);
    EXPECT_EQ(velmora::benchmark::size_on_disk(dir.path()), 1110U);
}

TEST(printed_number, non_finite_values_print_alike_everywhere) {
    struct printed_case {
        double value;
        const char* text;
    };
    const double zero = 0;
    for (const printed_case& c : {printed_case{zero / zero, "nan"}, printed_case{-(zero / zero), "nan"},
                                  printed_case{1 / zero, "inf"}, printed_case{-1 / zero, "-inf"},
                                  printed_case{1.5, "1.50"}, printed_case{-0.004, "-0.00"}}) {
        std::ostringstream out;
        out << std::fixed;
        out.precision(2);
        out << velmora::benchmark::printed_number{c.value};
        EXPECT_EQ(out.str(), c.text);
    }
}

}  // namespace
