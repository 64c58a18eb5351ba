// A segment's point search, which reads single blocks through the block cache,
// against the search over whole loaded columns that it replaced: the same
// answer and the same bytes for keys before, between, in and after the
// segment's keys, at every kind of timestamp, for every column set, with
// removals and nulls, over blocks of 1, 16 and many values, with the cache on
// and off. Also: a segment's blocks leave the cache with it, and a damaged
// block fails the searches that need it as a whole load fails.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "merge-tree/block_cache.h"
#include "merge-tree/column_file_reader.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/segment.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "tests/merge-tree/segment_test_util.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

using namespace segment_test;
using velmora::flat_tuple;
using velmora::merge_tree::block_cache;
using velmora::merge_tree::column_picker;
using velmora::merge_tree::column_reader;
using velmora::merge_tree::column_reader_pack;
using velmora::merge_tree::search_result;
using velmora::merge_tree::segment;

constexpr size_t GRANULARITY = 4;

// The search as it was over whole columns: the match columns loaded, the
// binary search over them, the tombstone column and then the other picked
// columns loaded, and the row copied out.
search_result<flat_tuple> whole_column_search(const segment& seg, tx_timestamp ts, const velmora::material_tuple& key,
                                              const column_picker& picker) {
    column_reader_pack pack;
    pack.prepare_readers(seg, picker, picker.num_match_columns());
    const search_result<uint32_t> found = seg.position(ts, key, pack);
    switch (found.index()) {
        case 0: return std::monostate{};
        case 1: return velmora::merge_tree::upcoming_t{};
        default: break;
    }
    const uint32_t row = std::get<uint32_t>(found);
    if (pack.prepare_tombstone(seg) && pack.is_tombstone(row)) {
        return velmora::merge_tree::tombstone_t{};
    }
    pack.prepare_readers(seg, picker, picker.num_columns());
    velmora::tuple_view values;
    pack.read_tuple(row, picker.get_output_index(), values);
    return flat_tuple(values);
}

// Runs of one key's versions of many lengths, with removals, null INT32 and
// STRING values and empty strings.
std::vector<row> table_rows() {
    std::vector<row> rows;
    const size_t runs[] = {1, 9, 2, 4, 13, 1, 1, 5, 8, 3, 17, 2, 1, 30, 6};
    size_t n = 0;
    for (size_t k = 0; k < std::size(runs); ++k) {
        for (size_t v = 0; v < runs[k]; ++v, ++n) {
            row r;
            r.name = numbered("k", static_cast<long long>(k / 2) * 2);
            r.id = static_cast<int64_t>(k % 2) * 1000;
            r.ts = static_cast<tx_timestamp>(1000 - 10 * v);
            r.removal = n % 7 == 3;
            if (n % 3 != 1) {
                r.v = static_cast<int32_t>(n);
            }
            if (n % 5 != 2) {
                r.s = n % 4 == 0 ? std::string() : numbered("s", static_cast<long long>(n));
            }
            r.d = static_cast<double>(n);
            rows.push_back(r);
        }
    }
    sort_rows(rows);
    return rows;
}

// Every stored key, the keys next to them, and keys before and after all of them.
std::set<std::pair<std::string, int64_t>> table_keys(const std::vector<row>& rows) {
    std::set<std::pair<std::string, int64_t>> keys{{"", 0}, {"a", 5}, {"k1", 0}, {"zz", 0}};
    for (const row& r : rows) {
        keys.emplace(r.name, r.id);
        keys.emplace(r.name, r.id + 1);
        keys.emplace(r.name, r.id - 1);
    }
    return keys;
}

std::vector<column_picker> every_column_set(const velmora::schema::descriptor& schema) {
    std::vector<column_picker> pickers{column_picker(schema), column_picker(schema, column_picker::no_output)};
    for (uint32_t c = 0; c < schema.num_columns(); ++c) {
        pickers.emplace_back(schema, c);
    }
    velmora::utils::bitset some(schema.num_columns(), false);
    some.set(0);
    some.set(2);
    some.set(4);
    pickers.emplace_back(schema, some);
    return pickers;
}

std::string describe(const search_result<flat_tuple>& r) {
    const char* kinds[] = {"absent", "upcoming", "tombstone", "row"};
    std::string out = kinds[r.index()];
    if (const flat_tuple* t = std::get_if<flat_tuple>(&r)) {
        for (size_t i = 0; i < t->size(); ++i) {
            out += " | ";
            out += (*t)[i] ? "'" + text_of(*(*t)[i]) + "'" : std::string("null");
        }
    }
    return out;
}

class scoped_cache_size {
public:
    explicit scoped_cache_size(size_t bytes) : old(velmora::config::get_config().get_merge_tree_block_cache_size()) {
        velmora::config::get_config().set_merge_tree_block_cache_size(bytes);
    }
    ~scoped_cache_size() { velmora::config::get_config().set_merge_tree_block_cache_size(old); }
    scoped_cache_size(const scoped_cache_size&) = delete;
    scoped_cache_size& operator=(const scoped_cache_size&) = delete;

private:
    size_t old;
};

TEST(segment_block_search, answers_as_the_whole_column_search_did) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const std::vector<row> rows = table_rows();
    const auto keys = table_keys(rows);
    const auto pickers = every_column_set(schema);
    const tx_timestamp timestamps[] = {-1, 0, 829, 830, 835, 905, 955, 990, 1000, 1001, 5000};
    int segment_number = 0;
    for (size_t hint : {size_t{1}, size_t{16}, size_t{8192}}) {
        const std::string directory = std::to_string(++segment_number);
        {
            column_file_test::scoped_hint scoped(hint);
            write_segment(dir / directory, schema, rows, GRANULARITY);
        }
        const segment seg(dir / directory, GRANULARITY);
        for (const auto& [name, id] : keys) {
            const material_key key(seg.get_material_schema(), name, id);
            for (tx_timestamp ts : timestamps) {
                for (size_t p = 0; p < pickers.size(); ++p) {
                    const std::string expected = describe(whole_column_search(seg, ts, key.get(), pickers[p]));
                    for (size_t cache : {size_t{256} << 20, size_t{0}}) {
                        const scoped_cache_size scoped(cache);
                        ASSERT_EQ(describe(seg.search(ts, key.get(), pickers[p])), expected)
                            << name << "/" << id << " at " << ts << ", column set " << p << ", blocks of " << hint
                            << ", cache " << cache;
                    }
                }
            }
        }
    }
}

TEST(segment_block_search, fills_the_cache_and_empties_it_when_the_segment_goes) {
    const velmora::test::temp_dir dir;
    const std::vector<row> rows = table_rows();
    write_segment(dir / "1", mixed_schema(), rows, GRANULARITY);
    block_cache& cache = block_cache::shared();
    auto seg = std::make_shared<segment>(dir / "1", GRANULARITY);
    const uint64_t id = seg->get_cache_id();
    EXPECT_EQ(cache.num_blocks(id), 0u);
    const column_picker all(seg->get_schema());
    for (const row& r : rows) {
        const material_key key(seg->get_material_schema(), r.name, r.id);
        seg->search(r.ts, key.get(), all);
    }
    // TX_TS, the two key columns, the tombstone column, three other columns and two bitmaps.
    EXPECT_EQ(cache.num_blocks(id), 9u);

    // Loading whole columns, as scans and merges do, adds nothing.
    column_reader_pack pack;
    pack.prepare(*seg, seg->get_schema().num_columns() + 1);
    EXPECT_EQ(cache.num_blocks(id), 9u);

    seg->set_remove_when_disposed();
    seg.reset();
    EXPECT_EQ(cache.num_blocks(id), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "1"));
}

TEST(segment_block_search, a_damaged_block_fails_the_searches_that_need_it) {
    const velmora::test::temp_dir dir;
    const auto schema = mixed_schema();
    const std::vector<row> rows = table_rows();
    {
        column_file_test::scoped_hint scoped(16);
        write_segment(dir / "1", schema, rows, GRANULARITY);
    }
    // Damage the block of column s holding a live row with a value there.
    uint32_t target = 40;
    while (rows[target].removal || !rows[target].s || rows[target].s->empty()) {
        ++target;
    }
    const velmora::merge_tree::column_file s_file(dir / "1", schema.get_columns()[2]);
    const uint32_t damaged = column_reader(s_file).block_of(target);
    auto file = column_file_test::parsed_file::parse(column_file_test::read_bytes(s_file.file_name()));
    ASSERT_FALSE(file.blocks[damaged].stored.empty());
    file.blocks[damaged].stored[0] ^= std::byte{0x20};
    column_file_test::write_bytes(s_file.file_name(), file.serialize());

    std::string whole_error;
    try {
        column_reader(s_file).load_data();
    } catch (const errors::error& e) {
        whole_error = e.what();
    }
    ASSERT_FALSE(whole_error.empty());

    const segment seg(dir / "1", GRANULARITY);
    const column_picker only_s(schema, 2u);
    const column_picker only_v(schema, 0u);
    for (uint32_t p : {target, 0u}) {
        const row& r = rows[p];
        const material_key key(seg.get_material_schema(), r.name, r.id);
        // The version at row p is the newest at its own timestamp.
        if (p == target) {
            try {
                seg.search(r.ts, key.get(), only_s);
                ADD_FAILURE() << "the damaged block was served";
            } catch (const errors::error& e) {
                EXPECT_EQ(std::string(e.what()), whole_error);
            }
        } else {
            EXPECT_NO_THROW(seg.search(r.ts, key.get(), only_s));
        }
        EXPECT_NO_THROW(seg.search(r.ts, key.get(), only_v));
    }
}

}  // namespace
