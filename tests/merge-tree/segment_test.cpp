// Segments written row by row and opened again: the files of the directory,
// the tombstone column, copying a segment through a reader pack, the key
// searches against a plain scan of the rows, and what the writer and the
// opening refuse.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_file_reader.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/primary_index.h"
#include "merge-tree/segment.h"
#include "merge-tree/segment_creator.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "tests/merge-tree/segment_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using namespace segment_test;
using column_file_test::read_bytes;
using velmora::flat_tuple;
using velmora::merge_tree::column_picker;
using velmora::merge_tree::column_reader_pack;
using velmora::merge_tree::search_result;
using velmora::merge_tree::segment;
using velmora::merge_tree::segment_creator;
using velmora::merge_tree::tombstone_t;
using velmora::merge_tree::upcoming_t;

std::vector<std::string> files_of(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Rows in segment order; every `removal_every`-th row (from 1) a removal.
std::vector<row> make_rows(size_t keys, size_t versions, size_t removal_every) {
    std::vector<row> rows;
    size_t n = 0;
    for (size_t k = 0; k < keys; ++k) {
        for (size_t v = 0; v < versions; ++v, ++n) {
            row r;
            r.name = k == 0 ? "" : numbered("key-", static_cast<long long>(k / 3));
            r.id = static_cast<int64_t>(k % 3) - 1;
            r.ts = static_cast<tx_timestamp>(100 - 10 * v);
            r.removal = removal_every != 0 && n % removal_every == removal_every - 1;
            if (n % 4 != 1) {
                r.v = static_cast<int32_t>(n * 7);
            }
            if (n % 5 != 2) {
                r.s = std::string(n % 7, 'x') + std::to_string(n);
            }
            r.d = static_cast<double>(n) / 4;
            rows.push_back(r);
        }
    }
    sort_rows(rows);
    return rows;
}

const std::vector<std::string> LIVE_FILES{"_index", "_schema", "_tx_ts", "d.bin", "id.bin", "name.bin", "s.bin", "v.bin"};

TEST(segment, live_rows_round_trip_without_a_tombstone_file) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const std::vector<row> rows = make_rows(20, 3, 0);
    write_segment(dir / "1", schema, rows, 4);

    EXPECT_EQ(files_of(dir / "1"), LIVE_FILES);
    const segment seg(dir / "1", 4);
    EXPECT_EQ(seg.get_num_tuples(), rows.size());
    EXPECT_EQ(seg.get_seqno(), 1u);
    EXPECT_EQ(seg.get_schema(), schema);
    EXPECT_FALSE(seg.get_tombstone_column());
    EXPECT_EQ(read_segment(seg), rows);
}

TEST(segment, removals_start_the_tombstone_column_back_filled) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    std::vector<row> rows = make_rows(4, 3, 0);
    rows[4].removal = true;
    write_segment(dir / "7", schema, rows, 4);

    std::vector<std::string> expected = LIVE_FILES;
    expected.insert(expected.begin() + 2, "_tombstone");
    EXPECT_EQ(files_of(dir / "7"), expected);

    const segment seg(dir / "7", 4);
    ASSERT_TRUE(seg.get_tombstone_column());
    velmora::merge_tree::column_reader tombstones(*seg.get_tombstone_column());
    tombstones.load_data();
    ASSERT_EQ(tombstones.size(), rows.size());
    for (uint32_t p = 0; p < rows.size(); ++p) {
        EXPECT_EQ(tombstones.value_bytes(p)[0], std::byte{p == 4 ? uint8_t{1} : uint8_t{0}}) << "row " << p;
    }
    // The removal keeps its key and timestamp; its other columns are null.
    const std::vector<row> back = read_segment(seg);
    EXPECT_EQ(back, as_stored(rows));
    EXPECT_TRUE(back[4].removal);
    EXPECT_FALSE(back[4].v);
    EXPECT_FALSE(back[4].s);
}

// A segment copied through a reader pack gives the same files byte for byte.
TEST(segment, add_tuple_copies_a_segment_row_for_row) {
    for (size_t removal_every : {size_t{0}, size_t{5}, size_t{1}}) {
        const velmora::test::temp_dir dir;
        const auto schema = mixed_schema();
        const std::vector<row> rows = make_rows(25, 2, removal_every);
        write_segment(dir / "1", schema, rows, 4);
        const segment source(dir / "1", 4);
        {
            const velmora::material_tuple_schema material_schema = schema.get_material_schema();
            segment_creator copy(dir / "2", schema, material_schema, 4);
            column_reader_pack pack;
            pack.prepare(source, schema.num_columns() + 1);
            for (uint32_t p = 0; p < source.get_num_tuples(); ++p) {
                copy.add_tuple(pack, p);
            }
            copy.close();
        }
        EXPECT_EQ(files_of(dir / "2"), files_of(dir / "1")) << "removal every " << removal_every;
        for (const std::string& name : files_of(dir / "1")) {
            EXPECT_EQ(read_bytes(dir / "2" / name), read_bytes(dir / "1" / name))
                << name << ", removal every " << removal_every;
        }
        EXPECT_EQ(read_segment(segment(dir / "2", 4)), as_stored(rows));
    }
}

// The version a plain scan of the rows finds for a key at a timestamp.
search_result<row> scan(const std::vector<row>& rows, const std::string& name, int64_t id, tx_timestamp ts) {
    bool newer = false;
    for (const row& r : rows) {
        if (r.name != name || r.id != id) {
            continue;
        }
        if (r.ts > ts) {
            newer = true;
            continue;
        }
        if (r.removal) {
            return tombstone_t{};
        }
        return r;
    }
    if (newer) {
        return upcoming_t{};
    }
    return std::monostate{};
}

// Long runs of one key's versions crossing the 4-row granules, removals among them.
std::vector<row> runs_of_versions() {
    std::vector<row> rows;
    const size_t runs[] = {1, 9, 2, 4, 13, 1, 1, 5, 8, 3, 17, 2};
    size_t n = 0;
    for (size_t k = 0; k < std::size(runs); ++k) {
        for (size_t v = 0; v < runs[k]; ++v, ++n) {
            row r;
            r.name = numbered("k", static_cast<long long>(k / 2));
            r.id = static_cast<int64_t>(k % 2) * 1000;
            r.ts = static_cast<tx_timestamp>(1000 - 10 * v);
            r.removal = n % 7 == 3;
            r.v = static_cast<int32_t>(n);
            r.s = numbered("s", static_cast<long long>(n));
            r.d = static_cast<double>(n);
            rows.push_back(r);
        }
    }
    sort_rows(rows);
    return rows;
}

TEST(segment, search_matches_a_scan_of_the_rows) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const std::vector<row> rows = runs_of_versions();
    write_segment(dir / "1", schema, rows, 4);
    const segment seg(dir / "1", 4);
    const column_picker all(schema);
    const column_picker only_s(schema, 2u);

    std::vector<std::pair<std::string, int64_t>> keys;
    for (const row& r : rows) {
        keys.emplace_back(r.name, r.id);
        keys.emplace_back(r.name, r.id + 1);
        keys.emplace_back(r.name + "0", r.id);
    }
    keys.emplace_back("", 0);
    keys.emplace_back("zz", 0);
    for (const auto& [name, id] : keys) {
        const material_key key(seg.get_material_schema(), name, id);
        for (tx_timestamp ts : {tx_timestamp{-1}, tx_timestamp{829}, tx_timestamp{830}, tx_timestamp{835},
                                tx_timestamp{955}, tx_timestamp{1000}, tx_timestamp{5000}}) {
            const std::string what = name + "/" + std::to_string(id) + " at " + std::to_string(ts);
            const search_result<row> expected = scan(rows, name, id, ts);
            const search_result<flat_tuple> found = seg.search(ts, key.get(), all);
            ASSERT_EQ(found.index(), expected.index()) << what;
            if (const row* r = std::get_if<row>(&expected)) {
                const flat_tuple& t = std::get<flat_tuple>(found);
                ASSERT_EQ(t.size(), 5u);
                EXPECT_EQ(text_of(*t[1]), r->name) << what;
                EXPECT_EQ(value_of<int64_t>(*t[3]), r->id) << what;
                EXPECT_EQ(value_of<int32_t>(*t[0]), *r->v) << what;
                EXPECT_EQ(text_of(*t[2]), *r->s) << what;

                const search_result<flat_tuple> one = seg.search(ts, key.get(), only_s);
                ASSERT_EQ(std::get<flat_tuple>(one).size(), 1u);
                EXPECT_EQ(text_of(*std::get<flat_tuple>(one)[0]), *r->s) << what;
            }

            // position gives the row of that version.
            column_reader_pack pack;
            pack.prepare_readers(seg, all, all.num_match_columns());
            const search_result<uint32_t> at = seg.position(ts, key.get(), pack);
            if (expected.index() == 3 || expected.index() == 2) {
                ASSERT_EQ(at.index(), 3u) << what;
                const row stored = as_stored(rows[std::get<uint32_t>(at)]);
                EXPECT_TRUE(stored.name == name && stored.id == id && stored.ts <= ts) << what;
                EXPECT_TRUE(std::get<uint32_t>(at) == 0 || !rows[std::get<uint32_t>(at) - 1].same_key(stored) ||
                            rows[std::get<uint32_t>(at) - 1].ts > ts)
                    << what << ": not the newest visible version";
            } else {
                EXPECT_EQ(at.index(), expected.index()) << what;
            }
        }
    }
}

TEST(segment, key_bounds_match_a_scan_of_the_rows) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const std::vector<row> rows = runs_of_versions();
    write_segment(dir / "1", schema, rows, 4);
    const segment seg(dir / "1", 4);
    std::vector<std::pair<std::string, int64_t>> keys{{"", 0}, {"zz", 0}};
    for (const row& r : rows) {
        keys.emplace_back(r.name, r.id);
        keys.emplace_back(r.name, r.id + 1);
        keys.emplace_back(r.name, r.id - 1);
    }
    for (const auto& [name, id] : keys) {
        const auto less = [&](const row& r) { return std::tie(r.name, r.id) < std::tie(name, id); };
        const auto not_greater = [&](const row& r) { return std::tie(r.name, r.id) <= std::tie(name, id); };
        const auto lower = static_cast<uint32_t>(std::partition_point(rows.begin(), rows.end(), less) - rows.begin());
        const auto upper =
            static_cast<uint32_t>(std::partition_point(rows.begin(), rows.end(), not_greater) - rows.begin());
        const material_key key(seg.get_material_schema(), name, id);
        EXPECT_EQ(seg.lower_bound(key.get()), lower) << name << "/" << id;
        EXPECT_EQ(seg.upper_bound(key.get()), upper) << name << "/" << id;
    }
}

TEST(segment, one_row_segment) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const std::vector<row> rows{{"only", 5, 10, false, 1, "one", 1.5}};
    write_segment(dir / "3", schema, rows, 512);
    const segment seg(dir / "3", 512);
    EXPECT_EQ(seg.get_index().num_entries(), 2u);
    const column_picker all(schema);
    EXPECT_EQ(seg.search(10, material_key(seg.get_material_schema(), "only", 5).get(), all).index(), 3u);
    EXPECT_EQ(seg.search(9, material_key(seg.get_material_schema(), "only", 5).get(), all).index(), 1u);
    EXPECT_EQ(seg.search(10, material_key(seg.get_material_schema(), "only", 4).get(), all).index(), 0u);
    EXPECT_EQ(seg.search(10, material_key(seg.get_material_schema(), "only", 6).get(), all).index(), 0u);
}

// Without key columns every row has the one empty key: versions by timestamp.
TEST(segment, keyless_schema_is_searched_by_timestamp) {
    const velmora::test::temp_dir dir;
    const velmora::schema::descriptor schema({velmora::schema::column_descriptor("v", type::INT32, true)},
                                             {velmora::NO_COLUMN});
    const velmora::material_tuple_schema material_schema = schema.get_material_schema();
    {
        segment_creator creator(dir / "1", schema, material_schema, 2);
        for (int32_t ts : {50, 40, 30, 20, 10}) {
            const bytes v = encode(ts);
            std::vector<std::byte> memory(16);
            const velmora::material_tuple t = velmora::test::lay_out(material_schema, {view(v)}, memory.data());
            creator.add_row(ts, t, false);
        }
        creator.close();
    }
    EXPECT_EQ(fs::file_size(dir / "1" / "_index"), 0u);
    const segment seg(dir / "1", 2);
    const velmora::material_tuple no_key(material_schema.num_elements());
    const column_picker picker(schema);
    for (tx_timestamp ts : {tx_timestamp{55}, tx_timestamp{35}, tx_timestamp{10}, tx_timestamp{5}}) {
        const search_result<flat_tuple> found = seg.search(ts, no_key, picker);
        if (ts < 10) {
            EXPECT_EQ(found.index(), 1u) << "only newer versions at " << ts;
        } else {
            ASSERT_EQ(found.index(), 3u) << ts;
            EXPECT_EQ(value_of<int32_t>(*std::get<flat_tuple>(found)[0]), ts - ts % 10) << ts;
        }
    }
    EXPECT_EQ(seg.lower_bound(no_key), 0u);
    EXPECT_EQ(seg.upper_bound(no_key), 5u);
}

TEST(segment, missing_index_is_rebuilt_as_written) {
    for (size_t granularity : {size_t{4}, size_t{512}}) {
        const velmora::test::temp_dir dir;
        write_segment(dir / "1", mixed_schema(), runs_of_versions(), granularity);
        const auto written = read_bytes(dir / "1" / "_index");
        fs::remove(dir / "1" / "_index");
        const segment seg(dir / "1", granularity);
        EXPECT_EQ(read_bytes(dir / "1" / "_index"), written) << "granularity " << granularity;
    }
}

// Any column file with another row count makes the segment unusable, named.
TEST(segment, every_column_file_must_hold_the_row_count) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    std::vector<row> rows = make_rows(10, 2, 3);
    write_segment(dir / "long", schema, rows, 4);
    rows.pop_back();
    write_segment(dir / "short", schema, rows, 4);
    for (const std::string& name : files_of(dir / "long")) {
        if (name == "_schema" || name == "_index") {
            continue;
        }
        fs::remove_all(dir / "1");
        fs::copy(dir / "long", dir / "1");
        fs::copy_file(dir / "short" / name, dir / "1" / name, fs::copy_options::overwrite_existing);
        try {
            const segment seg(dir / "1", 4);
            ADD_FAILURE() << name << " of another row count was accepted";
        } catch (const errors::error& e) {
            const std::string message = e.what();
            const std::string named = (dir / "1" / name).string();
            EXPECT_EQ(message.rfind("Bad column file data: ", 0), 0u) << name << ": " << message;
            EXPECT_NE(message.find(named), std::string::npos) << name << ": " << message;
        }
    }
}

TEST(segment, writer_refuses_an_existing_or_orphaned_directory) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const auto material_schema = schema.get_material_schema();
    fs::create_directory(dir / "5");
    column_file_test::write_bytes(dir / "5" / "mine", {std::byte{1}});
    try {
        segment_creator creator(dir / "5", schema, material_schema, 4);
        FAIL() << "a writer over an existing directory";
    } catch (const errors::error& e) {
        EXPECT_EQ(std::string(e.what()), "segment directory already exists: " + (dir / "5").string());
    }
    EXPECT_EQ(files_of(dir / "5"), std::vector<std::string>{"mine"});

    EXPECT_THROW(segment_creator(dir / "gone" / "6", schema, material_schema, 4), errors::error);
    EXPECT_FALSE(fs::exists(dir / "gone")) << "a missing tree directory came back";
}

// Column 2 ("s") renamed, and the message that the name gets.
struct unfit_name {
    std::string name;
    std::string message;
};
const std::vector<unfit_name> UNFIT_NAMES{
    {"v", "Column 2 name \"v\" cannot name a file: column 0 has it too"},
    {"../evil", "Column 2 name \"../evil\" cannot name a file: it holds a '/'"},
};

velmora::schema::descriptor with_column_2_named(const std::string& name) {
    auto columns = mixed_schema().get_columns();
    columns[2].name = name;
    return velmora::schema::descriptor(columns, mixed_schema().get_column_to_pkey());
}

// Each name would open a file that another column or another directory owns:
// "evil.bin" beside the segment reads whole, so only the check stops it.
TEST(segment, opening_refuses_a_schema_file_with_names_unfit_for_files) {
    for (const auto& c : UNFIT_NAMES) {
        SCOPED_TRACE(c.name);
        const velmora::test::temp_dir dir;
        write_segment(dir / "1", mixed_schema(), make_rows(10, 2, 3), 4);
        fs::copy_file(dir / "1" / "s.bin", dir / "evil.bin");
        with_column_2_named(c.name).store_to_file(dir / "1" / "_schema");
        try {
            const segment seg(dir / "1", 4);
            ADD_FAILURE() << "opened";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), c.message + " in schema file " + (dir / "1" / "_schema").string());
        }
    }
}

TEST(segment, writer_refuses_names_unfit_for_files_before_making_anything) {
    for (const auto& c : UNFIT_NAMES) {
        SCOPED_TRACE(c.name);
        const velmora::test::temp_dir dir;
        const auto schema = with_column_2_named(c.name);
        const auto material_schema = schema.get_material_schema();
        try {
            segment_creator creator(dir / "1", schema, material_schema, 4);
            ADD_FAILURE() << "started";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), c.message + " for segment " + (dir / "1").string());
        }
        EXPECT_EQ(files_of(dir.path()), std::vector<std::string>{});
    }
}

TEST(segment, writer_close_rules) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const auto material_schema = schema.get_material_schema();
    {
        segment_creator creator(dir / "1", schema, material_schema, 4);
        const material_row r(material_schema, row{"a", 1, 5, false, 1, "x", 2});
        creator.add_row(5, r.get(), false);
        EXPECT_EQ(creator.num_tuples(), 1u);
        creator.close();
        try {
            creator.close();
            FAIL() << "a second close";
        } catch (const errors::error& e) {
            EXPECT_EQ(std::string(e.what()), "Double close");
        }
        EXPECT_THROW(creator.add_row(5, r.get(), false), errors::error);
    }
    {
        // No rows: refused, since the segment could never be opened.
        segment_creator creator(dir / "2", schema, material_schema, 4);
        EXPECT_THROW(creator.close(), errors::error);
        EXPECT_FALSE(fs::exists(dir / "2" / "_index"));
    }
    {
        // A writer dropped without close finishes the segment itself.
        segment_creator creator(dir / "3", schema, material_schema, 4);
        const material_row r(material_schema, row{"a", 1, 5, false, 1, "x", 2});
        creator.add_row(5, r.get(), false);
    }
    EXPECT_EQ(segment(dir / "3", 4).get_num_tuples(), 1u);
}

TEST(segment, marked_segment_goes_with_its_last_holder) {
    const velmora::test::temp_dir dir;
    write_segment(dir / "1", mixed_schema(), make_rows(3, 1, 0), 4);
    write_segment(dir / "2", mixed_schema(), make_rows(3, 1, 0), 4);
    { const segment kept(dir / "1", 4); }
    EXPECT_TRUE(fs::exists(dir / "1"));

    auto seg = std::make_shared<segment>(dir / "2", 4);
    auto holder = seg;
    seg->set_remove_when_disposed();
    seg.reset();
    EXPECT_TRUE(fs::exists(dir / "2")) << "removed while a holder is left";
    holder.reset();
    EXPECT_FALSE(fs::exists(dir / "2"));
}

}  // namespace
