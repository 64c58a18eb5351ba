#include "merge-tree/merge_helper.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "common/compare.h"
#include "merge-tree/column_reader_pack.h"
#include "merge-tree/garbage_collection.h"
#include "merge-tree/segment_creator.h"
#include "utils/exceptions.h"

namespace velmora::merge_tree {

namespace {

[[noreturn]] void schema_mismatch() { throw errors::error("schema mismatch"); }

// Keys of the two segments can be compared: the same key types in the same
// order. Comparing material keys trusts their layout, so this comes first.
void check_keys_comparable(const segment& a, const segment& b) {
    const velmora::schema::descriptor& sa = a.get_schema();
    const velmora::schema::descriptor& sb = b.get_schema();
    if (sa.num_pkey_columns() != sb.num_pkey_columns()) {
        schema_mismatch();
    }
    for (uint32_t j = 0; j < sa.num_pkey_columns(); ++j) {
        if (sa.get_column_type(sa.get_pkey_positions()[j]) != sb.get_column_type(sb.get_pkey_positions()[j])) {
            schema_mismatch();
        }
    }
}

void check_level_comparable(const segment& reference, const tree_level& level) {
    for (const auto& seg : level) {
        check_keys_comparable(reference, *seg);
    }
}

bool same_bytes(bytes_view a, bytes_view b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Compares rows by their key columns with the engine's order. A fixed-size
// value is compared in place (a reader hands out exactly its size); equal
// bytes of a variable-length value are equal without a look at the type.
class key_order {
public:
    explicit key_order(const velmora::schema::descriptor& schema) {
        for (uint32_t column : schema.get_pkey_positions()) {
            columns.push_back(column);
            types.push_back(schema.get_column_type(column));
            fixed.push_back(schema.get_column_info(column).has_fixed_size());
        }
    }

    size_t size() const { return columns.size(); }
    uint32_t column(size_t i) const { return columns[i]; }

    int compare_value(size_t i, bytes_view a, bytes_view b) const {
        if (fixed[i]) {
            return velmora::detail::compare_fixed(types[i], a.data(), b.data());
        }
        return same_bytes(a, b) ? 0 : velmora::compare(types[i], a, b);
    }

private:
    std::vector<uint32_t> columns;          // key columns in key order
    std::vector<corvane_type> types;        // their types
    std::vector<bool> fixed;                // whether each has a fixed size
};

// Walks `count` rows of consecutive segments from row `position` of the first.
class range_cursor {
public:
    range_cursor(level_iterator first, level_iterator last, size_t position, size_t count)
        : current(first), end(last), row(static_cast<uint32_t>(position)), remaining(count) {
        if (remaining != 0) {
            enter();
        }
    }

    bool has_rows() const { return remaining != 0; }
    const segment& get_segment() const { return **current; }
    const column_reader_pack& get_pack() const { return pack; }
    uint32_t get_row() const { return row; }
    bytes_view key_value(const key_order& keys, size_t i) const {
        return pack.get_reader(keys.column(i)).value_bytes(row);
    }
    tx_timestamp ts() const {
        tx_timestamp value;
        std::memcpy(&value, pack.get_reader(ts_slot).value_bytes(row).data(), sizeof(value));
        return value;
    }
    bool is_tombstone() const { return pack.is_tombstone(row); }

    void advance() {
        --remaining;
        if (++row == (*current)->get_num_tuples() && remaining != 0) {
            ++current;
            row = 0;
            enter();
        }
    }

private:
    void enter() {
        if (current == end || row >= (*current)->get_num_tuples()) {
            throw errors::fatal_error("A merge range runs past the segments it was given");
        }
        ts_slot = (*current)->tx_ts_column_id();
        pack.prepare(**current, ts_slot + 1);
    }

    level_iterator current;      // the segment being read
    level_iterator end;          // past the last segment
    uint32_t row;                // the current row of *current
    size_t remaining;            // rows left, the current one included
    uint32_t ts_slot = 0;        // TX_TS in the pack
    column_reader_pack pack;     // every column of *current, then TX_TS
};

// Compares two cursors' rows in merge order: key ascending, the newer version
// first, and on equal timestamps the newer source first.
bool newer_first(const key_order& keys, const range_cursor& newer, const range_cursor& older) {
    for (size_t i = 0; i < keys.size(); ++i) {
        const int c = keys.compare_value(i, newer.key_value(keys, i), older.key_value(keys, i));
        if (c != 0) {
            return c < 0;
        }
    }
    return newer.ts() >= older.ts();
}

// The key of the current run of equal keys, to tell the next row's key apart
// and to catch input that is not in merge order.
class key_run {
public:
    explicit key_run(const key_order& keys) : keys(keys), values(keys.size()) {}

    // Whether the row continues the run; a row that sorts before it is an error.
    bool continues(const range_cursor& cursor) {
        if (!started) {
            return false;
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            const bytes_view v = cursor.key_value(keys, i);
            const int c = keys.compare_value(i, v, bytes_view(values[i].data(), values[i].size()));
            if (c < 0) {
                out_of_order(cursor);
            }
            if (c > 0) {
                return false;
            }
        }
        if (cursor.ts() > last_ts) {
            out_of_order(cursor);
        }
        return true;
    }

    void start(const range_cursor& cursor) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const bytes_view v = cursor.key_value(keys, i);
            values[i].assign(v.begin(), v.end());
        }
        started = true;
    }

    void set_last_ts(tx_timestamp ts) { last_ts = ts; }

private:
    [[noreturn]] static void out_of_order(const range_cursor& cursor) {
        throw errors::error(fmt::format("Segment rows out of order: {}: row {}",
                                        cursor.get_segment().get_segment_directory().string(), cursor.get_row()));
    }

    const key_order& keys;
    std::vector<std::vector<std::byte>> values;  // the run's key, one value per key column
    tx_timestamp last_ts = 0;                    // the previous row's timestamp
    bool started = false;                        // a row was examined
};

}  // namespace

merge_helper::merge_helper(levels_type& levels, tree_level& extra_level)
    : source_level(extra_level),
      target_level(levels.empty() ? extra_level : levels[0]),
      source_segment(0),
      drop_tombstones(levels.size() == 1) {
    if (levels.empty() || extra_level.size() != 1) {
        throw errors::fatal_error(fmt::format("A flush merges one segment into level 0: {} segments, {} levels",
                                              extra_level.size(), levels.size()));
    }
    source_num_tuples = extra_level[0]->get_num_tuples();
    check_level_comparable(*extra_level[0], target_level);
    perform_intersection();
}

merge_helper::merge_helper(levels_type& levels, level_t level, size_t desired)
    : source_level(levels.at(level)),
      target_level(levels.at(size_t{level} + 1)),
      source_segment(desired),
      drop_tombstones(size_t{level} + 2 == levels.size()) {
    if (desired >= source_level.size()) {
        throw errors::fatal_error(
            fmt::format("No segment {} to merge down in level {} of {}", desired, level, source_level.size()));
    }
    check_level_comparable(*source_level[desired], source_level);
    check_level_comparable(*source_level[desired], target_level);
    perform_adjustment();
    perform_intersection();
}

size_t merge_helper::intersection_begin() const {
    return static_cast<size_t>(std::distance(target_level.begin(), intersection));
}

size_t merge_helper::intersection_end_index() const {
    return static_cast<size_t>(std::distance(target_level.begin(), intersection_end));
}

bool merge_helper::range_continues() const {
    return source_position + source_num_tuples > source_level[source_segment]->get_num_tuples();
}

void merge_helper::mark_segments_for_remove() {
    for (const auto& seg : disposed) {
        seg->set_remove_when_disposed();
    }
}

void merge_helper::perform_adjustment() {
    const tree_level& level = source_level;
    const size_t s = source_segment;
    const material_tuple_schema& schema = level[s]->get_material_schema();
    const material_tuple& last_key = level[s]->get_index().get_max_key();
    const auto is_last_key = [&](const material_tuple& key) { return compare(schema, key, last_key) == 0; };
    const auto rows = [&](size_t i) -> size_t { return level[i]->get_num_tuples(); };
    // Ends the range at `p` rows into the segment after `first`, starting it
    // there too when the segment `first` has more than p rows, so that it holds
    // at least a segment's rows.
    const auto span_two = [&](size_t first, size_t p) {
        source_segment = first;
        if (p < rows(first)) {
            source_position = p;
            source_num_tuples = rows(first);
        } else {
            source_position = 0;
            source_num_tuples = rows(first) + p;
        }
    };

    // The segments after s that hold only versions of the last key, up to the
    // one where that key's versions end.
    size_t run_last = s;
    while (run_last + 1 < level.size() && is_last_key(level[run_last + 1]->get_index().get_min_key())) {
        ++run_last;
    }
    if (run_last == s) {
        source_position = 0;
        source_num_tuples = rows(s);
        return;
    }
    size_t run_first = s;
    while (run_first > 0 && is_last_key(level[run_first - 1]->get_index().get_max_key())) {
        --run_first;
    }
    if (run_first > 0 && (s - run_first + 1) < (run_last - s)) {
        // The run is longer after s: stop before it, leaving all of its versions up.
        span_two(run_first - 1, level[run_first]->lower_bound(last_key));
        return;
    }
    // Take the oldest versions of the key down, all those in the run's last segment.
    const size_t p = level[run_last]->upper_bound(last_key);
    if (p == rows(run_last)) {
        source_segment = run_last;
        source_position = 0;
        source_num_tuples = p;
        return;
    }
    span_two(run_last - 1, p);
}

void merge_helper::perform_intersection() {
    const segment& first = *source_level[source_segment];
    const material_tuple_schema& schema = first.get_material_schema();
    const material_tuple& low = first.get_index().get_min_key();
    const material_tuple& high =
        (range_continues() ? *source_level[source_segment + 1] : first).get_index().get_max_key();
    const bool keyed = schema.num_fast_elements() > 0;
    if (target_level.empty() || (keyed && compare(schema, target_level.back()->get_index().get_max_key(), low) < 0)) {
        intersection = intersection_end = target_level.end();
        return;
    }
    if (keyed && compare(schema, target_level.front()->get_index().get_min_key(), high) > 0) {
        intersection = intersection_end = target_level.begin();
        return;
    }
    // A target segment that only touches the range with an equal key takes part.
    intersection = std::partition_point(target_level.begin(), target_level.end(), [&](const auto& seg) {
        return compare(schema, seg->get_index().get_max_key(), low) < 0;
    });
    intersection_end = std::partition_point(intersection, target_level.end(), [&](const auto& seg) {
        return compare(schema, seg->get_index().get_min_key(), high) <= 0;
    });
    // The versions of a key may run on across neighbouring target segments:
    // the merge takes the whole run, so that no older version of a boundary
    // key stays outside it, where a removal the merge drops would uncover it.
    if (intersection == intersection_end) {
        return;
    }
    const auto continues = [&](level_iterator before, level_iterator after) {
        return compare(schema, (*before)->get_index().get_max_key(), (*after)->get_index().get_min_key()) == 0;
    };
    while (intersection != target_level.begin() && continues(std::prev(intersection), intersection)) {
        --intersection;
    }
    while (intersection_end != target_level.end() && continues(std::prev(intersection_end), intersection_end)) {
        ++intersection_end;
    }
}

void merge_helper::merge(seqno_helper& namer, tx_timestamp rts, const material_tuple_schema& row_schema) {
    if (intersection == intersection_end && !range_continues()) {
        // Nothing below overlaps: the segment moves down as it is, every version kept.
        const auto moved = source_level.begin() + static_cast<std::ptrdiff_t>(source_segment);
        target_level.insert(intersection, *moved);
        source_level.erase(moved);
        return;
    }
    disposed.push_back(source_level[source_segment]);
    disposed.insert(disposed.end(), intersection, intersection_end);
    std::shared_ptr<segment> remainder;
    if (range_continues() && split_source(namer, row_schema, remainder)) {
        return;
    }
    tree_level merged = perform_merge(namer, rts, row_schema);

    // Only container changes from here on, so a failure above leaves the levels as they were.
    const auto at = target_level.erase(intersection, intersection_end);
    target_level.insert(at, merged.begin(), merged.end());
    const auto first = source_level.begin() + static_cast<std::ptrdiff_t>(source_segment);
    if (remainder) {
        *first = std::move(remainder);
        source_level.erase(first + 1);
    } else {
        source_level.erase(first);
    }
}

bool merge_helper::split_source(seqno_helper& namer, const material_tuple_schema& row_schema,
                                std::shared_ptr<segment>& remainder) {
    const size_t s = source_segment;
    const std::shared_ptr<segment> first = source_level[s];
    const std::shared_ptr<segment> second = source_level[s + 1];
    const velmora::schema::descriptor& schema = first->get_schema();
    if (!(second->get_schema() == schema)) {
        schema_mismatch();
    }
    const uint32_t a = first->get_num_tuples();
    const uint32_t b = second->get_num_tuples();
    const auto position = static_cast<uint32_t>(source_position);
    const size_t e = source_position + source_num_tuples - a;
    if (position >= a || e > b) {
        throw errors::fatal_error(fmt::format("A merge range of {} rows from row {} does not fit segments of {} and {}",
                                              source_num_tuples, source_position, a, b));
    }
    disposed.push_back(second);

    const std::filesystem::path remainder_dir = namer.make_new_path();
    segment_creator rest(remainder_dir, schema, row_schema);
    std::optional<segment_creator> moved;
    std::filesystem::path moved_dir;
    if (intersection == intersection_end) {
        moved_dir = namer.make_new_path();
        moved.emplace(moved_dir, schema, row_schema);
    }
    const uint32_t n = schema.num_columns() + 1;
    column_reader_pack pack;
    if (position > 0 || moved) {
        pack.prepare(*first, n);
        for (uint32_t row = 0; row < position; ++row) {
            rest.add_tuple(pack, row);
        }
        if (moved) {
            for (uint32_t row = position; row < a; ++row) {
                moved->add_tuple(pack, row);
            }
        }
    }
    pack.prepare(*second, n);
    if (moved) {
        for (uint32_t row = 0; row < e; ++row) {
            moved->add_tuple(pack, row);
        }
    }
    for (auto row = static_cast<uint32_t>(e); row < b; ++row) {
        rest.add_tuple(pack, row);
    }
    pack.clear();
    rest.close();
    if (moved) {
        moved->close();
    }
    remainder = std::make_shared<segment>(remainder_dir);
    if (!moved) {
        return false;
    }
    auto target = std::make_shared<segment>(moved_dir);
    target_level.insert(intersection, std::move(target));
    const auto at = source_level.begin() + static_cast<std::ptrdiff_t>(s);
    *at = std::move(remainder);
    source_level.erase(at + 1);
    return true;
}

tree_level merge_helper::perform_merge(seqno_helper& namer, tx_timestamp rts,
                                       const material_tuple_schema& row_schema) {
    if (intersection == intersection_end) {
        throw errors::error("No older levels to merge with");
    }
    const segment& first = *source_level[source_segment];
    const velmora::schema::descriptor& schema = first.get_schema();
    uint64_t total = source_num_tuples;
    for (auto it = intersection; it != intersection_end; ++it) {
        if (!((*it)->get_schema() == schema)) {
            schema_mismatch();
        }
        total += (*it)->get_num_tuples();
    }
    if (range_continues() && !(source_level[source_segment + 1]->get_schema() == schema)) {
        schema_mismatch();
    }
    const auto outputs = static_cast<uint64_t>(std::distance(intersection, intersection_end)) + 1;
    const uint64_t avg_num_tuples = std::min((total + outputs - 1) / outputs, segment_creator::MAX_ROWS);

    range_cursor newer(source_level.begin() + static_cast<std::ptrdiff_t>(source_segment), source_level.end(),
                       source_position, source_num_tuples);
    range_cursor older(intersection, intersection_end, 0, total - source_num_tuples);
    const key_order keys(schema);
    key_run run(keys);
    garbage_collector collector(rts, drop_tombstones);

    std::vector<std::filesystem::path> written;
    std::optional<segment_creator> writer;
    while (newer.has_rows() || older.has_rows()) {
        range_cursor& from =
            !older.has_rows() || (newer.has_rows() && newer_first(keys, newer, older)) ? newer : older;
        const tx_timestamp ts = from.ts();
        const bool same_key = run.continues(from);
        if (collector.keep({ts, from.is_tombstone()}, same_key)) {
            // A writer opens only for a row it takes, so no output is ever empty.
            if (!writer) {
                writer.emplace(namer.make_new_path(), schema, row_schema);
            }
            writer->add_tuple(from.get_pack(), from.get_row());
            if (writer->num_tuples() >= avg_num_tuples) {
                written.push_back(writer->get_directory());
                writer->close();
                writer.reset();
            }
        }
        if (!same_key) {
            run.start(from);
        }
        run.set_last_ts(ts);
        from.advance();
    }
    if (writer) {
        written.push_back(writer->get_directory());
        writer->close();
        writer.reset();
    }
    tree_level merged;
    merged.reserve(written.size());
    for (const auto& directory : written) {
        merged.push_back(std::make_shared<segment>(directory));
    }
    return merged;
}

}  // namespace velmora::merge_tree
