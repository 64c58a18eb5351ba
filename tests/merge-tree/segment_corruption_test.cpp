// Damage to any file of a small segment: every truncation and every flipped
// byte of "_schema", each column file and "_index", and flipped bytes inside
// the column blocks with their hashes recomputed, so that the damage passes
// the hash checks and reaches the structural checks and the decoders. Opening
// and reading then gives the original rows or errors::error; never a crash,
// a sanitizer report, another exception or a different row count.
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_picker.h"
#include "merge-tree/segment.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "tests/merge-tree/segment_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using namespace segment_test;
using column_file_test::parsed_file;
using column_file_test::read_bytes;
using column_file_test::write_bytes;

std::vector<row> small_rows() {
    std::vector<row> rows;
    for (int i = 0; i < 10; ++i) {
        rows.push_back({numbered("k", i / 2), i % 3, 50 - i, i == 3, i % 4 == 1 ? std::optional<int32_t>() : i,
                        i % 3 == 2 ? std::optional<std::string>() : std::string(i, 'q'), i * 1.25});
    }
    sort_rows(rows);
    return rows;
}

// A new file rather than a truncated one, which ext4 would flush on close.
void rewrite(const fs::path& path, const std::vector<std::byte>& bytes) {
    fs::remove(path);
    write_bytes(path, bytes);
}

// One lookup's answer: the variant's alternative (ERROR for errors::error)
// and the v of the row found.
struct answer {
    static constexpr size_t ERROR = 99;

    size_t alternative;
    std::optional<int32_t> v;

    bool operator==(const answer&) const = default;
};

// What a reader of the segment sees: every row, and per row a lookup of its
// key at its timestamp, each lookup on its own.
struct view_of_segment {
    std::vector<row> rows;
    std::vector<answer> lookups;
};

view_of_segment look_at(const fs::path& directory, const std::vector<row>& probes) {
    const velmora::merge_tree::segment seg(directory, 4);
    view_of_segment view;
    view.rows = read_segment(seg);
    const velmora::merge_tree::column_picker picker(seg.get_schema(), 0u);
    for (const row& p : probes) {
        const material_key key(seg.get_material_schema(), p.name, p.id);
        try {
            const auto found = seg.search(p.ts, key.get(), picker);
            std::optional<int32_t> v;
            if (const auto* t = std::get_if<velmora::flat_tuple>(&found); t && (*t)[0]) {
                v = value_of<int32_t>(*(*t)[0]);
            }
            view.lookups.push_back({found.index(), v});
        } catch (const errors::error&) {
            view.lookups.push_back({answer::ERROR, std::nullopt});
        }
    }
    return view;
}

class segment_corruption : public testing::Test {
protected:
    segment_corruption() {
        const column_file_test::scoped_hint hint(3);
        write_segment(original, mixed_schema(), rows, 4);
        expected = look_at(original, rows);
        fs::copy(original, damaged);
    }

    // Lets `damage` change one file's bytes in the copy of the segment, checks
    // what a reader sees, and puts the file back.
    void check(const std::string& file, const std::function<void(std::vector<std::byte>&)>& damage,
               const std::string& what, bool content_changed) {
        const std::vector<std::byte> good = read_bytes(original / file);
        std::vector<std::byte> bytes = good;
        damage(bytes);
        rewrite(damaged / file, bytes);
        struct restore {
            const fs::path path;
            const std::vector<std::byte>& bytes;
            ~restore() { rewrite(path, bytes); }
        } restore_after{damaged / file, good};
        try {
            const view_of_segment seen = look_at(damaged, rows);
            if (content_changed) {
                // Values behind a matching hash cannot be told from the written ones;
                // the shape of the segment still holds.
                EXPECT_EQ(seen.rows.size(), rows.size()) << file << ": " << what;
                return;
            }
            EXPECT_EQ(seen.rows, expected.rows) << file << ": " << what;
            for (size_t i = 0; i < rows.size(); ++i) {
                const answer& a = seen.lookups[i];
                // "_index" has no checksum: a first or last entry changed within
                // the order of the entries can hide a key from the segment.
                const bool hidden = file == "_index" && a.alternative == 0;
                EXPECT_TRUE(a == expected.lookups[i] || a.alternative == answer::ERROR || hidden)
                    << file << ": " << what << ": lookup of " << rows[i] << " gave " << a.alternative;
            }
        } catch (const errors::error&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << file << ": " << what << ": unexpected exception " << e.what();
        }
    }

    const velmora::test::temp_dir dir;
    const fs::path original = dir / "1";
    const fs::path damaged = dir / "2";
    const std::vector<row> rows = small_rows();
    view_of_segment expected;
};

TEST_F(segment_corruption, truncated_and_flipped_files) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(original)) {
        files.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(files.size(), 9u) << "every kind of file, the tombstone column included";
    for (const std::string& file : files) {
        const size_t size = fs::file_size(original / file);
        for (size_t length = 0; length < size; ++length) {
            check(file, [length](std::vector<std::byte>& b) { b.resize(length); },
                  "truncated to " + std::to_string(length), false);
        }
        for (size_t at = 0; at < size; ++at) {
            check(file, [at](std::vector<std::byte>& b) { b[at] = ~b[at]; }, "byte " + std::to_string(at) + " flipped",
                  false);
        }
    }
}

TEST_F(segment_corruption, flipped_block_bytes_behind_recomputed_hashes) {
    for (const auto& entry : fs::directory_iterator(original)) {
        const std::string file = entry.path().filename().string();
        if (file == "_schema" || file == "_index") {
            continue;
        }
        const parsed_file parsed = parsed_file::parse(read_bytes(entry.path()));
        for (size_t block = 0; block < parsed.blocks.size(); ++block) {
            for (size_t at = 0; at < parsed.blocks[block].stored.size(); ++at) {
                const auto damage = [&](std::vector<std::byte>& bytes) {
                    parsed_file edited = parsed;
                    std::vector<std::byte> stored = edited.blocks[block].stored;
                    stored[at] = ~stored[at];
                    edited.blocks[block].restore(std::move(stored));
                    bytes = edited.serialize();
                };
                check(file, damage, "block " + std::to_string(block) + " byte " + std::to_string(at), true);
            }
        }
    }
}

}  // namespace
