#include "merge-tree/layout_recovery.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::persisted_row_tag;
using velmora::rowid_t;
using velmora::merge_tree::choose_layout;
using velmora::merge_tree::found_layout;
using velmora::merge_tree::kept_segments;
using velmora::merge_tree::layout;
using velmora::merge_tree::layout_choice;
using velmora::merge_tree::save_layout_file;

class layout_recovery : public testing::Test {
protected:
    void segments(std::initializer_list<int> seqnos) const {
        for (int s : seqnos) {
            fs::create_directory(dir / std::to_string(s));
        }
    }
    fs::path at(const std::string& name) const { return dir / name; }
    found_layout found(velmora::seqno_t seqno, const std::string& name) const { return {seqno, at(name)}; }

    const velmora::test::temp_dir dir;
    const layout at_3{{{1, 2}}, persisted_row_tag(3, rowid_t(0, 3))};
    const layout at_12{{{11}, {1, 2}}, persisted_row_tag(12, rowid_t(0, 12))};
};

TEST_F(layout_recovery, an_empty_directory_or_one_with_stray_segments_has_no_layout) {
    layout_choice choice = choose_layout(dir.path());
    EXPECT_TRUE(choice.no_layout_files());
    EXPECT_EQ(choice.highest_on_disk, 0u);

    segments({4, 9});
    std::ofstream(at("schema")).put('x');
    choice = choose_layout(dir.path());
    EXPECT_TRUE(choice.no_layout_files());
    EXPECT_EQ(choice.content, layout{});
    EXPECT_EQ(choice.highest_on_disk, 9u);
}

TEST_F(layout_recovery, the_newest_valid_layout_is_loaded_and_the_older_ones_listed) {
    segments({1, 2, 11});
    save_layout_file(at("_layout_3"), at_3);
    save_layout_file(at("_layout_12"), at_12);
    const layout_choice choice = choose_layout(dir.path());
    EXPECT_EQ(choice.file, found(12, "_layout_12"));
    EXPECT_EQ(choice.content, at_12);
    EXPECT_TRUE(choice.rejected.empty());
    EXPECT_EQ(choice.older, std::vector<found_layout>{found(3, "_layout_3")});
    EXPECT_EQ(choice.highest_on_disk, 12u);
    EXPECT_FALSE(choice.no_layout_files());
}

TEST_F(layout_recovery, a_name_with_leading_zeros_is_loaded_under_that_name) {
    segments({1, 2});
    save_layout_file(at("_layout_007"), at_3);
    const layout_choice choice = choose_layout(dir.path());
    EXPECT_EQ(choice.file, found(7, "_layout_007"));
    EXPECT_EQ(choice.content, at_3);
    EXPECT_EQ(choice.highest_on_disk, 7u);
}

TEST_F(layout_recovery, a_bad_newest_layout_falls_back_to_the_newest_valid_one) {
    segments({1, 2, 11});
    const struct {
        const char* name;
        void (*damage)(const fs::path&);
        const char* reason;  // the start of the reason given
        bool reads_whole;    // then what it names is kept, else every number up to its own
    } cases[] = {
        {"flipped byte",
         [](const fs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(8);
             f.put('\x7f');
         },
         "Checksum error in layout file: ", false},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 20); }, "Checksum error in layout file: ", false},
        {"shorter than its checksum", [](const fs::path& p) { fs::resize_file(p, 3); }, "Bad layout file ", false},
        {"empty", [](const fs::path& p) { fs::resize_file(p, 0); }, "Bad layout file ", false},
        {"lists a missing segment", [](const fs::path& p) { save_layout_file(p, layout{{{11, 13}}, {}}); },
         "Missing segment: ", true},
    };
    for (const auto& c : cases) {
        save_layout_file(at("_layout_3"), at_3);
        save_layout_file(at("_layout_12"), at_12);
        c.damage(at("_layout_12"));
        const layout_choice choice = choose_layout(dir.path());
        EXPECT_EQ(choice.file, found(3, "_layout_3")) << c.name;
        EXPECT_EQ(choice.content, at_3) << c.name;
        ASSERT_EQ(choice.rejected.size(), 1u) << c.name;
        EXPECT_EQ(choice.rejected[0].file, found(12, "_layout_12")) << c.name;
        EXPECT_EQ(choice.rejected[0].reason.rfind(c.reason, 0), 0u) << c.name << ": " << choice.rejected[0].reason;
        EXPECT_TRUE(choice.older.empty()) << c.name;
        EXPECT_EQ(choice.highest_on_disk, 12u) << c.name;
        EXPECT_TRUE(fs::exists(at("_layout_12"))) << c.name;
        const std::set<velmora::seqno_t> named = c.reads_whole ? std::set<velmora::seqno_t>{11, 13} : std::set<velmora::seqno_t>{};
        EXPECT_EQ(choice.kept.named, named) << c.name;
        EXPECT_EQ(choice.kept.up_to, c.reads_whole ? 0u : 12u) << c.name;
    }
    EXPECT_NE(choose_layout(dir.path()).rejected[0].reason.find((dir / "13").string()), std::string::npos);
}

// A layout passed over stays passed over beneath the layouts saved after it,
// so that nothing it lists is ever swept. Saves remove a superseded layout
// before the segments only it named, so one naming a missing segment is no
// leftover of theirs either.
TEST_F(layout_recovery, an_older_layout_passed_over_for_any_reason_stays_passed_over) {
    segments({1, 2, 11});
    const struct {
        const char* name;
        void (*damage)(const fs::path&);
        std::set<velmora::seqno_t> named;  // what it is known to name
        velmora::seqno_t up_to;            // what it may name when it does not read whole
    } cases[] = {
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 20); }, {}, 3},
        {"lists a missing segment", [](const fs::path& p) { save_layout_file(p, layout{{{1, 13}}, {}}); }, {1, 13}, 0},
    };
    for (const auto& c : cases) {
        save_layout_file(at("_layout_3"), at_3);
        c.damage(at("_layout_3"));
        save_layout_file(at("_layout_12"), at_12);
        const layout_choice choice = choose_layout(dir.path());
        EXPECT_EQ(choice.file, found(12, "_layout_12")) << c.name;
        EXPECT_EQ(choice.content, at_12) << c.name;
        ASSERT_EQ(choice.rejected.size(), 1u) << c.name;
        EXPECT_EQ(choice.rejected[0].file, found(3, "_layout_3")) << c.name;
        EXPECT_TRUE(choice.older.empty()) << c.name;
        EXPECT_EQ(choice.kept.named, c.named) << c.name;
        EXPECT_EQ(choice.kept.up_to, c.up_to) << c.name;
    }
}

// A file that reads whole keeps what it names; one that does not may name
// any number up to its own, the last handed out before it was saved.
TEST_F(layout_recovery, what_the_files_passed_over_may_name_is_kept) {
    kept_segments kept;
    EXPECT_FALSE(kept.contains(0) || kept.contains(1));
    kept.named = {4, 9};
    kept.up_to = 2;
    for (const velmora::seqno_t s : {1, 2, 4, 9}) {
        EXPECT_TRUE(kept.contains(s)) << s;
    }
    for (const velmora::seqno_t s : {0, 3, 5, 10}) {
        EXPECT_FALSE(kept.contains(s)) << s;
    }
    segments({1, 2, 11});
    save_layout_file(at("_layout_3"), at_3);
    save_layout_file(at("_layout_12"), layout{{{11, 14}}, {}});
    save_layout_file(at("_layout_20"), at_12);
    fs::resize_file(at("_layout_20"), 30);
    const layout_choice choice = choose_layout(dir.path());
    EXPECT_EQ(choice.file, found(3, "_layout_3"));
    EXPECT_EQ(choice.kept.named, (std::set<velmora::seqno_t>{11, 14}));
    EXPECT_EQ(choice.kept.up_to, 20u);
}

TEST_F(layout_recovery, no_usable_layout_is_told_apart_from_no_layout) {
    segments({1});
    save_layout_file(at("_layout_3"), at_3);
    fs::resize_file(at("_layout_3"), 35);
    std::ofstream(at("_layout_5")).put('x');
    const layout_choice choice = choose_layout(dir.path());
    EXPECT_FALSE(choice.file);
    EXPECT_FALSE(choice.no_layout_files());
    EXPECT_EQ(choice.content, layout{});
    ASSERT_EQ(choice.rejected.size(), 2u);
    EXPECT_EQ(choice.rejected[0].file, found(5, "_layout_5"));
    EXPECT_EQ(choice.rejected[1].file, found(3, "_layout_3"));
    const std::string text = velmora::merge_tree::describe_unusable_layouts(dir.path(), choice.rejected);
    EXPECT_EQ(text.rfind("No usable layout file in " + dir.path().string(), 0), 0u) << text;
    EXPECT_NE(text.find(choice.rejected[0].reason), std::string::npos) << text;
    EXPECT_NE(text.find(choice.rejected[1].reason), std::string::npos) << text;
}

TEST_F(layout_recovery, a_layout_that_cannot_be_read_is_an_error_not_a_fallback) {
    segments({1, 2});
    save_layout_file(at("_layout_3"), at_3);
    fs::create_symlink(at("gone"), at("_layout_12"));
    EXPECT_THROW(choose_layout(dir.path()), errors::system_error);
}

}  // namespace
