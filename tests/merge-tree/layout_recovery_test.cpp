#include "merge-tree/layout_recovery.h"

#include <filesystem>
#include <fstream>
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
    } cases[] = {
        {"flipped byte",
         [](const fs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(8);
             f.put('\x7f');
         },
         "Checksum error in layout file: "},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 20); }, "Checksum error in layout file: "},
        {"shorter than its checksum", [](const fs::path& p) { fs::resize_file(p, 3); }, "Bad layout file "},
        {"empty", [](const fs::path& p) { fs::resize_file(p, 0); }, "Bad layout file "},
        {"lists a missing segment", [](const fs::path& p) { save_layout_file(p, layout{{{11, 13}}, {}}); },
         "Missing segment: "},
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
    }
    EXPECT_NE(choose_layout(dir.path()).rejected[0].reason.find((dir / "13").string()), std::string::npos);
}

// A layout that does not read whole stays passed over beneath the layouts
// saved after it, so that nothing it lists is ever swept; an older one that
// only names a missing segment is what a failed removal leaves, and may go.
TEST_F(layout_recovery, an_older_layout_that_does_not_read_whole_is_passed_over_too) {
    segments({1, 2, 11});
    const struct {
        const char* name;
        void (*damage)(const fs::path&);
        bool passed_over;
    } cases[] = {
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 20); }, true},
        {"lists a missing segment", [](const fs::path& p) { save_layout_file(p, layout{{{1, 13}}, {}}); }, false},
    };
    for (const auto& c : cases) {
        save_layout_file(at("_layout_3"), at_3);
        c.damage(at("_layout_3"));
        save_layout_file(at("_layout_12"), at_12);
        const layout_choice choice = choose_layout(dir.path());
        EXPECT_EQ(choice.file, found(12, "_layout_12")) << c.name;
        EXPECT_EQ(choice.content, at_12) << c.name;
        const std::vector<found_layout> older_one{found(3, "_layout_3")};
        if (c.passed_over) {
            ASSERT_EQ(choice.rejected.size(), 1u) << c.name;
            EXPECT_EQ(choice.rejected[0].file, older_one[0]) << c.name;
            EXPECT_TRUE(choice.older.empty()) << c.name;
        } else {
            EXPECT_TRUE(choice.rejected.empty()) << c.name;
            EXPECT_EQ(choice.older, older_one) << c.name;
        }
    }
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
