// The merge tree's lifecycle, layout files and recovery, writes and flushes,
// and point reads, over real directories.
#include "merge-tree/merge_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge-tree/layout_file.h"
#include "merge-tree/layout_recovery.h"
#include "tests/merge-tree/tree_test_util.h"
#include "utils/exceptions.h"
#include "utils/failpoint.h"

namespace velmora::merge_tree {
namespace {

namespace fs = std::filesystem;
namespace fp = utils::failpoint;
using test::entries;
using test::level_seqnos;
using test::read_row;
using test::row_value;
using testing::HasSubstr;
using testing::StartsWith;

// 64 rows or so per mem-table.
constexpr std::size_t MEMTABLE_BYTES = 4096;

class merge_tree_test : public testing::Test {
protected:
    static void SetUpTestSuite() { test::configure_tiny_trees(MEMTABLE_BYTES, 64, 2); }
    void TearDown() override { fp::disarm_all(); }

    fs::path tree_dir() const { return dir / "tree"; }
    std::unique_ptr<merge_tree> create() const { return std::make_unique<merge_tree>(test::tree_schema(), tree_dir()); }
    std::unique_ptr<merge_tree> load() const { return std::make_unique<merge_tree>(tree_dir()); }

    // A tree directory whose segment "1" holds keys [first, first + n) at
    // timestamp ts, renamed to `seqno` under `target`, with the schema file.
    void make_segment(const fs::path& target, seqno_t seqno, std::int64_t first, int n, tx_timestamp ts) const {
        const test::temp_dir scratch;
        {
            merge_tree source(test::tree_schema(), scratch.path());
            for (int i = 0; i < n; ++i) {
                test::upsert(source, ts, first + i, {first + i, "x"});
            }
        }
        fs::create_directories(target);
        fs::copy(scratch / "1", target / std::to_string(seqno), fs::copy_options::recursive);
        fs::copy_file(scratch / "schema", target / "schema", fs::copy_options::overwrite_existing);
    }

    const test::temp_dir dir;
};

// Lifecycle.

TEST_F(merge_tree_test, a_new_tree_holds_only_its_schema_and_reopens_empty) {
    create().reset();
    EXPECT_EQ(entries(tree_dir()), std::vector<std::string>{"schema"});
    const auto tree = load();
    EXPECT_FALSE(tree->is_dropped());
    EXPECT_EQ(tree->get_schema(), test::tree_schema());
    EXPECT_TRUE(tree->get_state()->levels.empty());
    EXPECT_EQ(tree->get_last_persisted_row_tag(), persisted_row_tag());
    EXPECT_FALSE(read_row(*tree, 100, 1));
}

TEST_F(merge_tree_test, creation_refuses_bad_schemas_before_writing_anything) {
    using schema::column_descriptor;
    struct bad_case {
        schema::descriptor schema;
        std::string message;
    };
    const std::vector<bad_case> cases{
        {schema::descriptor({column_descriptor("k", corvane_type::INT64, false),
                             column_descriptor("k", corvane_type::INT64, true)},
                            {0, NO_COLUMN}),
         "Can't create merge-tree with given schema."},
        {schema::descriptor({column_descriptor("k", corvane_type::INT64, true)}, {0}),
         "Nullable column in key segment"},
        {schema::descriptor({column_descriptor("k", corvane_type::INT64, false),
                             column_descriptor("../v", corvane_type::INT64, true)},
                            {0, NO_COLUMN}),
         "../v"},
    };
    for (const auto& c : cases) {
        try {
            merge_tree tree(c.schema, tree_dir());
            ADD_FAILURE() << "created with " << c.message;
        } catch (const errors::error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        EXPECT_FALSE(fs::exists(tree_dir())) << c.message;
    }
}

TEST_F(merge_tree_test, creating_over_an_existing_tree_reopens_it_under_the_same_schema_only) {
    {
        auto tree = create();
        test::upsert(*tree, 10, 1, {7, "seven"});
    }
    {
        auto tree = create();
        EXPECT_EQ(read_row(*tree, 10, 1), (row_value{7, "seven"}));
    }
    using schema::column_descriptor;
    const schema::descriptor other({column_descriptor("k", corvane_type::INT64, false),
                                    column_descriptor("v", corvane_type::STRING, true),
                                    column_descriptor("s", corvane_type::STRING, true)},
                                   {0, NO_COLUMN, NO_COLUMN});
    EXPECT_THROW(merge_tree(other, tree_dir()), errors::error);
    EXPECT_EQ(load()->get_schema(), test::tree_schema());
}

TEST_F(merge_tree_test, loading_without_a_schema_names_the_directory) {
    fs::create_directories(tree_dir());
    try {
        load();
        ADD_FAILURE();
    } catch (const errors::error& e) {
        EXPECT_THAT(e.what(), StartsWith("Could not load merge-tree from directory \""));
        EXPECT_THAT(e.what(), HasSubstr(tree_dir().string()));
    }
}

// Everything under `root`, as paths relative to it.
std::vector<std::string> all_paths(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A schema file read from disk names column files, so it is checked as a new
// tree's schema is, whether it is the tree's or a segment's, before any file
// is opened or made by those names.
TEST_F(merge_tree_test, loading_refuses_a_schema_file_with_names_unfit_for_files) {
    struct unfit_case {
        std::string file;  // relative to the tree directory
        std::string name;  // of column 2
        std::string message;
    };
    const std::vector<unfit_case> cases{
        {"schema", "v", "Column 2 name \"v\" cannot name a file: column 1 has it too"},
        {"schema", "../evil", "Column 2 name \"../evil\" cannot name a file: it holds a '/'"},
        {"1/_schema", "v", "Column 2 name \"v\" cannot name a file: column 1 has it too"},
        {"1/_schema", "../evil", "Column 2 name \"../evil\" cannot name a file: it holds a '/'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.name);
        fs::remove_all(tree_dir());
        {
            auto tree = create();
            test::upsert(*tree, 10, 1, {1, "one"});
        }
        auto columns = test::tree_schema().get_columns();
        columns[2].name = c.name;
        schema::descriptor(columns, test::tree_schema().get_column_to_pkey()).store_to_file(tree_dir() / c.file);
        const std::vector<std::string> before = all_paths(dir.path());
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), "Could not load merge-tree from directory \"" + tree_dir().string() +
                                                 "\" : " + c.message + " in schema file " +
                                                 (tree_dir() / c.file).string());
        }
        EXPECT_EQ(all_paths(dir.path()), before);
    }
}

TEST_F(merge_tree_test, a_dropped_tree_refuses_writes_answers_nothing_and_is_removed_whole) {
    auto tree = create();
    test::upsert(*tree, 10, 1, {1, "one"});
    EXPECT_TRUE(tree->mark_as_dropped());
    EXPECT_FALSE(tree->mark_as_dropped());
    EXPECT_TRUE(fs::exists(tree_dir() / "dropped"));
    test::upsert(*tree, 11, 2, {2, "two"});
    EXPECT_FALSE(test::remove(*tree, 12, 1));
    EXPECT_FALSE(read_row(*tree, 100, 1));
    const auto key = test::key_bytes(1);
    EXPECT_FALSE(tree->read(corvane::bytes_view(key.data(), key.size()), 1).found);
    tree.reset();

    tree = load();
    EXPECT_TRUE(tree->is_dropped());
    tree->remove_dropped();
    EXPECT_FALSE(fs::exists(tree_dir()));
    tree->flush_memtable();
    test::upsert(*tree, 13, 3, {3, "three"});
    EXPECT_TRUE(tree->make_full_compaction().empty());
    tree.reset();
    EXPECT_FALSE(fs::exists(tree_dir()));
}

TEST_F(merge_tree_test, a_dropped_tree_whose_flush_fails_is_removed_all_the_same) {
    auto tree = create();
    test::upsert(*tree, 10, 1, {1, "one"});
    // The flush fails, and so does its retry in the removal.
    {
        const fp::scoped_arming arming("file.write", fp::action::fail);
        EXPECT_THROW(tree->flush_memtable(), errors::system_error);
    }
    EXPECT_TRUE(tree->mark_as_dropped());
    {
        const fp::scoped_arming arming("file.write", fp::action::fail);
        EXPECT_NO_THROW(tree->remove_dropped());
    }
    EXPECT_FALSE(fs::exists(tree_dir()));
    tree.reset();
    EXPECT_FALSE(fs::exists(tree_dir()));
}

TEST_F(merge_tree_test, a_removal_cut_short_after_the_schema_went_opens_as_dropped) {
    {
        auto tree = create();
        test::upsert(*tree, 10, 1, {1, "one"});
        tree->mark_as_dropped();
    }
    fs::remove(tree_dir() / "schema");
    auto tree = load();
    EXPECT_TRUE(tree->is_dropped());
    tree->remove_dropped();
    EXPECT_FALSE(fs::exists(tree_dir()));
}

TEST_F(merge_tree_test, a_marker_that_does_not_reach_disk_leaves_the_tree_not_dropped) {
    for (const char* point : {"dropped.before_create", "file.sync", "directory.sync"}) {
        auto tree = create();
        const fp::scoped_arming arming(point, fp::action::fail);
        EXPECT_THROW(tree->mark_as_dropped(), errors::system_error) << point;
        EXPECT_FALSE(tree->is_dropped()) << point;
        EXPECT_FALSE(fs::exists(tree_dir() / "dropped")) << point;
        tree.reset();
        EXPECT_FALSE(load()->is_dropped()) << point;
    }
    auto tree = create();
    EXPECT_TRUE(tree->mark_as_dropped());
}

TEST_F(merge_tree_test, level_capacity_is_the_fanout_to_the_power_of_the_level) {
    EXPECT_EQ(merge_tree::get_max_size(0), 1u);
    EXPECT_EQ(merge_tree::get_max_size(1), 2u);
    EXPECT_EQ(merge_tree::get_max_size(3), 8u);
    config::get_config().set_merge_tree_fanout(4);
    EXPECT_EQ(merge_tree::get_max_size(3), 8u);
    config::get_config().set_merge_tree_fanout(2);
}

// Layout files and recovery.

TEST_F(merge_tree_test, a_flush_writes_a_segment_then_its_layout_and_the_tag_follows_one_flush_behind) {
    auto tree = create();
    test::upsert(*tree, 10, 1, {1, "one"}, rowid_t(1, 2));
    tree->flush_memtable();
    EXPECT_EQ(entries(tree_dir()), (std::vector<std::string>{"1", "_layout_1", "schema"}));
    EXPECT_EQ(tree->get_last_persisted_row_tag(), persisted_row_tag(10, rowid_t(1, 2)));
    test::upsert(*tree, 20, 2, {2, "two"}, rowid_t(3, 4));
    tree.reset();
    // The layout of a flush carries the tag of the state before it.
    tree = load();
    EXPECT_EQ(tree->get_last_persisted_row_tag(), persisted_row_tag(10, rowid_t(1, 2)));
    EXPECT_EQ(read_row(*tree, 30, 1), (row_value{1, "one"}));
    EXPECT_EQ(read_row(*tree, 30, 2), (row_value{2, "two"}));
}

TEST_F(merge_tree_test, recovery_takes_the_newest_layout_deletes_the_older_and_numbers_above_it) {
    make_segment(tree_dir(), 11, 0, 5, 10);
    make_segment(tree_dir(), 2, 100, 5, 5);
    save_layout_file(tree_dir() / "_layout_3", layout{{{2}}, {}});
    save_layout_file(tree_dir() / "_layout_12", layout{{{11}, {2}}, persisted_row_tag(4, rowid_t(0, 4))});
    fs::create_directory(tree_dir() / "9");
    std::ofstream(tree_dir() / "name").put('n');
    auto tree = load();
    EXPECT_EQ(entries(tree_dir()), (std::vector<std::string>{"11", "2", "_layout_12", "name", "schema"}));
    EXPECT_EQ(level_seqnos(*tree), (std::vector<std::vector<seqno_t>>{{11}, {2}}));
    EXPECT_EQ(tree->get_last_persisted_row_tag(), persisted_row_tag(4, rowid_t(0, 4)));
    EXPECT_EQ(read_row(*tree, 10, 3), (row_value{3, "x"}));
    EXPECT_EQ(read_row(*tree, 10, 104), (row_value{104, "x"}));
    test::upsert(*tree, 20, 50, {50, "y"});
    tree->flush_memtable();
    EXPECT_TRUE(fs::exists(tree_dir() / "13"));
    EXPECT_TRUE(fs::exists(tree_dir() / "_layout_13"));
    EXPECT_FALSE(fs::exists(tree_dir() / "_layout_12"));
}

TEST_F(merge_tree_test, without_a_layout_stray_directories_go_and_the_tree_starts_empty) {
    make_segment(tree_dir(), 4, 0, 3, 10);
    make_segment(tree_dir(), 9, 0, 3, 10);
    std::ofstream(tree_dir() / "_layout_5_tmp").put('t');
    auto tree = load();
    EXPECT_EQ(entries(tree_dir()), std::vector<std::string>{"schema"});
    EXPECT_FALSE(read_row(*tree, 10, 1));
    test::upsert(*tree, 20, 1, {1, "y"});
    tree->flush_memtable();
    EXPECT_TRUE(fs::exists(tree_dir() / "10"));
}

TEST_F(merge_tree_test, a_layout_name_with_leading_zeros_stays_until_a_newer_layout_is_durable) {
    make_segment(tree_dir(), 7, 0, 3, 10);
    save_layout_file(tree_dir() / "_layout_007", layout{{{7}}, {}});
    {
        auto tree = load();
        EXPECT_TRUE(fs::exists(tree_dir() / "_layout_007"));
        EXPECT_EQ(read_row(*tree, 10, 2), (row_value{2, "x"}));
    }
    EXPECT_TRUE(fs::exists(tree_dir() / "_layout_007"));
    auto tree = load();
    test::upsert(*tree, 20, 5, {5, "y"});
    tree->flush_memtable();
    EXPECT_FALSE(fs::exists(tree_dir() / "_layout_007"));
    EXPECT_TRUE(fs::exists(tree_dir() / "_layout_8"));
    tree.reset();
    tree = load();
    EXPECT_EQ(read_row(*tree, 20, 2), (row_value{2, "x"}));
    EXPECT_EQ(read_row(*tree, 20, 5), (row_value{5, "y"}));
}

// A damaged newest layout: the tree opens from the newest valid one, keeps
// every file the damaged one may need, and numbers new files above them.
TEST_F(merge_tree_test, a_damaged_newest_layout_falls_back_and_deletes_nothing) {
    struct damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<damage> damages{
        {"checksum", [](const fs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0);
             f.put('\x05');
         }},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 20); }},
        {"missing segment", [](const fs::path& p) { save_layout_file(p, layout{{{3, 20}}, {}}); }},
        {"counts past the end", [](const fs::path& p) {
             // A matching checksum over a level count that promises more than is there.
             std::vector<std::byte> bytes(LAYOUT_FIXED_SIZE, std::byte{0});
             bytes[0] = std::byte{0x40};
             const auto crc = layout_checksum(corvane::bytes_view(bytes.data(), bytes.size()));
             for (int i = 0; i < 4; ++i) {
                 bytes[bytes.size() - 4 + i] = static_cast<std::byte>((crc >> (8 * i)) & 0xFF);
             }
             std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
         }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        fs::remove_all(tree_dir());
        make_segment(tree_dir(), 2, 0, 4, 10);
        make_segment(tree_dir(), 3, 100, 4, 10);
        save_layout_file(tree_dir() / "_layout_2", layout{{{2}}, {}});
        save_layout_file(tree_dir() / "_layout_4", layout{{{3}, {2}}, {}});
        d.apply(tree_dir() / "_layout_4");
        auto tree = load();
        EXPECT_EQ(level_seqnos(*tree), (std::vector<std::vector<seqno_t>>{{2}}));
        EXPECT_EQ(read_row(*tree, 10, 1), (row_value{1, "x"}));
        test::upsert(*tree, 20, 50, {50, "y"});
        tree->flush_memtable();
        tree.reset();
        // The segment that only the damaged layout lists, and the damaged
        // layout, survive the save, the sweeps and a reopen.
        EXPECT_TRUE(fs::exists(tree_dir() / "3"));
        EXPECT_TRUE(fs::exists(tree_dir() / "_layout_4"));
        // Number 5 is left out: a save without a new segment would reuse the
        // stable number, which must not be the damaged layout's.
        EXPECT_TRUE(fs::exists(tree_dir() / "6"));
        EXPECT_TRUE(fs::exists(tree_dir() / "_layout_6"));
        tree = load();
        EXPECT_EQ(read_row(*tree, 20, 50), (row_value{50, "y"}));
        EXPECT_EQ(read_row(*tree, 20, 1), (row_value{1, "x"}));
        // Nor by the saves and sweeps of a later session, beneath newer layouts.
        test::upsert(*tree, 30, 60, {60, "z"});
        tree->flush_memtable();
        tree.reset();
        tree = load();
        EXPECT_EQ(read_row(*tree, 30, 60), (row_value{60, "z"}));
        EXPECT_EQ(read_row(*tree, 30, 1), (row_value{1, "x"}));
        tree.reset();
        EXPECT_TRUE(fs::exists(tree_dir() / "3"));
        EXPECT_TRUE(fs::exists(tree_dir() / "_layout_4"));
    }
}

// A newest layout that reads whole but names a missing segment stays passed
// over once newer layouts are saved: neither it nor the segments it names
// are swept, also where the live tree merges one of them away, while stray
// directories that no layout names go.
TEST_F(merge_tree_test, a_layout_passed_over_and_its_segments_stay_through_later_opens_and_saves) {
    make_segment(tree_dir(), 2, 0, 4, 10);
    make_segment(tree_dir(), 5, 100, 4, 10);
    for (const char* stray : {"1", "6", "7"}) {
        fs::create_directory(tree_dir() / stray);
    }
    save_layout_file(tree_dir() / "_layout_3", layout{{{2}}, {}});
    // Segment 5 only it names, segment 2 the older layout names too, 4 is missing.
    save_layout_file(tree_dir() / "_layout_8", layout{{{5}, {2, 4}}, {}});
    for (int open = 0; open < 3; ++open) {
        SCOPED_TRACE(open);
        auto tree = load();
        for (std::int64_t k = 0; k < 4; ++k) {
            EXPECT_EQ(read_row(*tree, 100, k), (row_value{k, "x"})) << k;
        }
        for (int earlier = 0; earlier < open; ++earlier) {
            EXPECT_EQ(read_row(*tree, 100, 50 + earlier), (row_value{earlier, "y"}));
        }
        for (const char* stray : {"1", "6", "7"}) {
            EXPECT_FALSE(fs::exists(tree_dir() / stray)) << stray;
        }
        EXPECT_TRUE(fs::exists(tree_dir() / "_layout_8"));
        EXPECT_TRUE(fs::exists(tree_dir() / "5"));
        EXPECT_TRUE(fs::exists(tree_dir() / "2"));
        test::upsert(*tree, 20 + open, 50 + open, {open, "y"});
        tree->flush_memtable();
    }
    // The files passed over, and the tree's own newest layout.
    std::vector<std::string> layouts;
    for (const auto& name : entries(tree_dir())) {
        if (name.starts_with("_layout_")) {
            layouts.push_back(name);
        }
    }
    EXPECT_EQ(layouts.size(), 2u) << ::testing::PrintToString(entries(tree_dir()));
}

// A superseded layout whose removal failed, or whose removal is not known to
// be durable, keeps the segments it names until it is gone: no layout left
// on disk names a missing segment, so none is mistaken for damage.
TEST_F(merge_tree_test, a_segment_goes_only_after_the_layouts_naming_it_are_durably_removed) {
    // A tree whose next flush merges its only segment, 1, away.
    const auto start = [this] {
        fs::remove_all(tree_dir());
        auto tree = create();
        test::upsert(*tree, 10, 1, {1, "one"});
        tree->flush_memtable();
        test::upsert(*tree, 20, 1, {2, "two"});
        return tree;
    };
    // Only the current layout and the segments of the state are left.
    const auto expect_swept = [this](const merge_tree& tree) {
        std::set<std::string> listed;
        for (const auto& level : level_seqnos(tree)) {
            for (const seqno_t s : level) {
                listed.insert(std::to_string(s));
            }
        }
        const layout_choice choice = choose_layout(tree_dir());
        EXPECT_TRUE(choice.file);
        EXPECT_TRUE(choice.rejected.empty());
        EXPECT_TRUE(choice.older.empty());
        for (const auto& name : entries(tree_dir())) {
            EXPECT_TRUE(listed.contains(name) || name == "schema" || name.starts_with("_layout_")) << name;
        }
    };
    const auto last_pass_of_second_flush = [&](const std::string& point) {
        auto tree = start();
        const fp::scoped_arming counting(point, fp::action::count);
        tree->flush_memtable();
        return fp::passes(point);
    };
    for (const std::string point : {"layout.before_remove", "directory.sync"}) {
        SCOPED_TRACE(point);
        const unsigned nth = last_pass_of_second_flush(point);
        ASSERT_GT(nth, 0u);
        auto tree = start();
        {
            const fp::scoped_arming arming(point, fp::action::fail, nth);
            tree->flush_memtable();
        }
        // The merge replaced segment 1, which the first layout names.
        EXPECT_TRUE(fs::exists(tree_dir() / "1"));
        EXPECT_EQ(fs::exists(tree_dir() / "_layout_1"), point == "layout.before_remove");
        EXPECT_TRUE(choose_layout(tree_dir()).rejected.empty());
        if (point == "layout.before_remove") {
            // A reopen tells the leftover from damage by what is on disk.
            tree.reset();
            tree = load();
            expect_swept(*tree);
            EXPECT_FALSE(fs::exists(tree_dir() / "1"));
        }
        // A later save removes it again, durably, and then the segments go.
        test::upsert(*tree, 30, 3, {3, "three"});
        tree->flush_memtable();
        expect_swept(*tree);
        EXPECT_FALSE(fs::exists(tree_dir() / "1"));
        EXPECT_EQ(read_row(*tree, 15, 1), (row_value{1, "one"}));
        EXPECT_EQ(read_row(*tree, 100, 1), (row_value{2, "two"}));
        EXPECT_EQ(read_row(*tree, 100, 3), (row_value{3, "three"}));
    }
}

TEST_F(merge_tree_test, a_tree_without_a_usable_layout_refuses_to_open_and_says_why) {
    make_segment(tree_dir(), 2, 0, 4, 10);
    save_layout_file(tree_dir() / "_layout_3", layout{{{2, 9}}, {}});
    try {
        load();
        ADD_FAILURE();
    } catch (const errors::error& e) {
        EXPECT_THAT(e.what(), HasSubstr("No usable layout file"));
        EXPECT_THAT(e.what(), HasSubstr("Missing segment"));
    }
    EXPECT_TRUE(fs::exists(tree_dir() / "2"));
    EXPECT_TRUE(fs::exists(tree_dir() / "_layout_3"));
}

TEST_F(merge_tree_test, the_last_sequence_number_is_refused) {
    create().reset();
    fs::create_directory(tree_dir() / "18446744073709551615");
    EXPECT_THROW(load(), errors::error);
    EXPECT_TRUE(fs::exists(tree_dir() / "18446744073709551615"));
}

// Writes and flushes.

TEST_F(merge_tree_test, removal_writes_only_over_a_live_newest_version) {
    auto tree = create();
    tree->upsert(5, rowid_t(), corvane::bytes_view());
    EXPECT_FALSE(test::remove(*tree, 10, 1));
    test::upsert(*tree, 10, 1, {1, "one"});
    EXPECT_TRUE(test::remove(*tree, 20, 1));
    EXPECT_FALSE(test::remove(*tree, 30, 1));
    EXPECT_EQ(read_row(*tree, 15, 1), (row_value{1, "one"}));
    EXPECT_FALSE(read_row(*tree, 25, 1));
    EXPECT_FALSE(read_row(*tree, 5, 1));
    tree->flush_memtable();
    EXPECT_EQ(read_row(*tree, 15, 1), (row_value{1, "one"}));
    EXPECT_FALSE(read_row(*tree, 25, 1));
    EXPECT_FALSE(test::remove(*tree, 30, 1));
    EXPECT_EQ(tree->get_last_persisted_row_tag().ts, 20);
}

TEST_F(merge_tree_test, an_oversize_row_is_refused_and_changes_nothing) {
    auto tree = create();
    const std::string huge(MEMTABLE_BYTES, 'h');
    EXPECT_THROW(test::upsert(*tree, 1, 1, {1, huge}), errors::error);
    test::upsert(*tree, 2, 2, {2, "two"}, rowid_t(0, 2));
    // Fill the mem-table, so that the refusal meets a full one too.
    for (int i = 3; i < 200; ++i) {
        test::upsert(*tree, i, i, {i, "fill"}, rowid_t(0, i));
    }
    try {
        test::upsert(*tree, 500, 500, {500, huge});
        ADD_FAILURE();
    } catch (const errors::error& e) {
        EXPECT_STREQ(e.what(), "Inserted tuple is bigger than memtable! Please enlarge MEMTABLE_MAX_SIZE parameter.");
    }
    tree->flush_memtable();
    EXPECT_EQ(tree->get_last_persisted_row_tag(), persisted_row_tag(199, rowid_t(0, 199)));
    EXPECT_FALSE(read_row(*tree, 1000, 500));
    EXPECT_FALSE(read_row(*tree, 1000, 1));
    for (int i = 2; i < 200; ++i) {
        ASSERT_TRUE(read_row(*tree, 1000, i)) << i;
    }
}

TEST_F(merge_tree_test, rows_stay_readable_while_mem_tables_rotate_and_after_reopening) {
    auto tree = create();
    for (int i = 0; i < 1000; ++i) {
        test::upsert(*tree, i + 1, i, {i, "v"});
        if (i % 97 == 0) {
            for (int j = 0; j <= i; j += 13) {
                ASSERT_EQ(read_row(*tree, i + 1, j), (row_value{j, "v"})) << i << " " << j;
            }
        }
    }
    EXPECT_GT(tree->get_state()->levels.size(), 0u);
    tree.reset();
    tree = load();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(read_row(*tree, 2000, i), (row_value{i, "v"})) << i;
    }
}

// A failing flush: its failure reaches the next waiter once, its rows stay
// readable, and the next flush writes them first, reusing a segment already written.
TEST_F(merge_tree_test, a_failed_flush_is_rethrown_once_and_retried_with_its_rows) {
    for (const char* point : {"segment.before_close", "layout.before_write", "layout.after_rename"}) {
        SCOPED_TRACE(point);
        fs::remove_all(tree_dir());
        auto tree = create();
        test::upsert(*tree, 10, 1, {1, "one"}, rowid_t(0, 1));
        {
            const fp::scoped_arming arming(point, fp::action::fail);
            EXPECT_THROW(tree->flush_memtable(), errors::system_error);
        }
        EXPECT_EQ(read_row(*tree, 20, 1), (row_value{1, "one"}));
        test::upsert(*tree, 11, 2, {2, "two"}, rowid_t(0, 2));
        tree->flush_memtable();
        EXPECT_EQ(read_row(*tree, 20, 1), (row_value{1, "one"}));
        EXPECT_EQ(read_row(*tree, 20, 2), (row_value{2, "two"}));
        EXPECT_EQ(tree->get_last_persisted_row_tag(), persisted_row_tag(11, rowid_t(0, 2)));
        std::size_t segments = 0;
        for (const auto& level : tree->get_state()->levels) {
            segments += level.size();
        }
        EXPECT_EQ(segments, 2u);
        tree.reset();
        tree = load();
        EXPECT_EQ(read_row(*tree, 20, 1), (row_value{1, "one"}));
        EXPECT_EQ(read_row(*tree, 20, 2), (row_value{2, "two"}));
    }
}

TEST_F(merge_tree_test, a_failed_flush_is_retried_by_the_next_writer_and_closing_keeps_every_row) {
    std::vector<int> acknowledged;
    {
        auto tree = create();
        const fp::scoped_arming arming("segment.before_close", fp::action::fail);
        int failures = 0;
        for (int i = 0; i < 400; ++i) {
            try {
                test::upsert(*tree, i + 1, i, {i, "r"});
                acknowledged.push_back(i);
            } catch (const errors::error&) {
                ++failures;
            }
        }
        // The region has buffers to spare, so no writer waited for the failed
        // flush; the next that needed a mem-table retried it, and it worked.
        EXPECT_GT(fp::passes("segment.before_close"), 1u);
        EXPECT_EQ(failures, 0);
        for (int i : acknowledged) {
            ASSERT_TRUE(read_row(*tree, 1000, i)) << i;
        }
    }
    auto tree = load();
    for (int i : acknowledged) {
        ASSERT_EQ(read_row(*tree, 1000, i), (row_value{i, "r"})) << i;
    }
}

TEST_F(merge_tree_test, closing_retries_a_flush_that_failed_before) {
    {
        auto tree = create();
        test::upsert(*tree, 10, 1, {1, "one"});
        const fp::scoped_arming arming("segment.before_close", fp::action::fail);
        EXPECT_THROW(tree->flush_memtable(), errors::system_error);
    }
    EXPECT_EQ(read_row(*load(), 20, 1), (row_value{1, "one"}));
}

// Point reads.

TEST_F(merge_tree_test, the_column_read_sees_the_newest_version) {
    auto tree = create();
    test::upsert(*tree, 10, 1, {std::nullopt, "one"});
    test::upsert(*tree, 10, 2, {22, "two"});
    test::upsert(*tree, 10, 3, {33, "three"});
    EXPECT_TRUE(test::remove(*tree, 11, 3));
    const auto read = [&](std::int64_t k, column_t c) {
        const auto key = test::key_bytes(k);
        return tree->read(corvane::bytes_view(key.data(), key.size()), c);
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(read(1, 1).found);
        EXPECT_FALSE(read(1, 1).result);
        ASSERT_TRUE(read(2, 1).result);
        EXPECT_EQ(read(2, 1).result->size(), 8u);
        EXPECT_FALSE(read(3, 1).found);
        EXPECT_FALSE(read(4, 1).found);
        try {
            read(1, 3);
            ADD_FAILURE();
        } catch (const errors::error& e) {
            EXPECT_STREQ(e.what(), "Column index exceeds column count");
        }
        tree->flush_memtable();
    }
}

TEST_F(merge_tree_test, the_newer_source_wins_on_equal_timestamps) {
    auto tree = create();
    test::upsert(*tree, 10, 1, {1, "old"});
    tree->flush_memtable();
    test::upsert(*tree, 10, 1, {2, "new"});
    EXPECT_EQ(read_row(*tree, 10, 1), (row_value{2, "new"}));
    tree->flush_memtable();
    EXPECT_EQ(read_row(*tree, 10, 1), (row_value{2, "new"}));
}

}  // namespace
}  // namespace velmora::merge_tree
