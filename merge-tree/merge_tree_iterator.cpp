#include "merge-tree/merge_tree_iterator.h"

#include <cstring>
#include <exception>
#include <utility>

#include "common/compare.h"
#include "common/material_tuple_cursor.h"
#include "utils/log.h"

namespace velmora::merge_tree {

namespace {

// Types whose engine encoding has one byte form per value, so that bytes that
// differ are values that differ. Others (FLOAT and DOUBLE zeros and NaNs,
// DECIMAL scales, NUMBER and temporal forms) need velmora::compare.
bool bytes_decide(corvane_type type) noexcept {
    switch (type) {
        case corvane_type::INT8:
        case corvane_type::INT16:
        case corvane_type::INT32:
        case corvane_type::INT64:
        case corvane_type::UUID:
        case corvane_type::BITMASK:
        case corvane_type::STRING:
        case corvane_type::BYTE_ARRAY:
            return true;
        default:
            return false;
    }
}

template <typename T>
T load(const std::byte* p) noexcept {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Most keys are one or two integers: their common widths avoid a memcmp call.
bool same_bytes(bytes_view a, bytes_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    switch (a.size()) {
        case 8:
            return load<std::uint64_t>(a.data()) == load<std::uint64_t>(b.data());
        case 4:
            return load<std::uint32_t>(a.data()) == load<std::uint32_t>(b.data());
        case 0:
            return true;
        default:
            return std::memcmp(a.data(), b.data(), a.size()) == 0;
    }
}

void copy_bytes(std::byte* out, bytes_view value) noexcept {
    switch (value.size()) {
        case 8:
            std::memcpy(out, value.data(), 8);
            break;
        case 4:
            std::memcpy(out, value.data(), 4);
            break;
        case 0:
            break;
        default:
            std::memcpy(out, value.data(), value.size());
    }
}

}  // namespace

merge_tree_iterator::merge_tree_iterator(const velmora::schema::descriptor& schema, snapshot snap, tx_timestamp ts,
                                         const velmora::utils::bitset& columns)
    : current_tree_state(std::move(snap.state)),
      material_schema(schema.get_material_schema()),
      tx_ts(ts),
      picker(schema, columns),
      queue(queue_comparator{this}),
      memtables(std::move(snap.memtables)),
      cached_key(material_schema.num_fast_elements()) {
    key_bytes_decide.reserve(num_keys());
    for (column_t i = 0; i < num_keys(); ++i) {
        const auto& info = material_schema.get_element_info(i);
        key_bytes_decide.push_back(bytes_decide(info.type));
        fixed_key_size = (fixed_key_size + info.mask) & ~std::size_t{info.mask};
        fixed_key_size += info.size;
        if (info.size == 0) {
            fixed_key_size = 0;
            break;
        }
    }
    for (column_t i = static_cast<column_t>(key_bytes_decide.size()); i < num_keys(); ++i) {
        key_bytes_decide.push_back(bytes_decide(column_type(i)));
    }
    cached_key_data.resize(fixed_key_size + 15);

    memtable_state_vec.reserve(memtables.size());
    for (auto it = memtables.rbegin(); it != memtables.rend(); ++it) {
        memtable_state_vec.push_back((*it)->get_iterator(material_schema, picker));
    }
    if (current_tree_state) {
        for (const tree_level& level : current_tree_state->levels) {
            if (!level.empty()) {
                level_state_vec.push_back(std::make_unique<level_state>(*this, level));
            }
        }
    }

    // A source without a row (an empty mem-table, a level of empty segments) takes no part.
    for (std::size_t i = 0; i < memtable_state_vec.size(); ++i) {
        if (memtable_state_vec[i].valid()) {
            queue.push(queue_entry{i});
        }
    }
    for (std::size_t j = 0; j < level_state_vec.size(); ++j) {
        if (level_state_vec[j]->valid()) {
            queue.push(queue_entry{memtable_state_vec.size() + j});
        }
    }
    switch_to_next_level(false);
}

merge_tree_iterator::~merge_tree_iterator() {
    // The loads refer to the picker and the segments, so they end first; the
    // owner's callback then runs with the snapshot already let go.
    level_state_vec.clear();
    memtable_state_vec.clear();
    memtables.clear();
    current_tree_state.reset();
    if (!on_close) {
        return;
    }
    try {
        on_close();
    } catch (const std::exception& e) {
        logging::error("Scan close callback failed: {}", e.what());
    } catch (...) {
        logging::error("Scan close callback failed");
    }
}

template <typename A, typename B>
int merge_tree_iterator::compare_keys(const A& a, const B& b) const {
    for (column_t i = 0; i < num_keys(); ++i) {
        const bytes_view x = a(i);
        const bytes_view y = b(i);
        // Fixed-size values of the right size compare in place; others are
        // equal when their bytes are, else go through the checked comparison.
        const auto& info = material_schema.get_element_info(i);
        int c;
        if (info.size != 0 && x.size() == info.size && y.size() == info.size) {
            // The usual key types first, without the call of the type switch.
            if (info.type == corvane_type::INT64) {
                c = detail::compare_encoded<std::int64_t>(x.data(), y.data());
            } else if (info.type == corvane_type::INT32) {
                c = detail::compare_encoded<std::int32_t>(x.data(), y.data());
            } else {
                c = detail::compare_fixed(info.type, x.data(), y.data());
            }
        } else {
            c = same_bytes(x, y) ? 0 : velmora::compare(info.type, x, y);
        }
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

template <typename K>
bool merge_tree_iterator::is_cached_key(const K& key) const {
    if (!has_cached_key) {
        return false;
    }
    for (column_t i = 0; i < num_keys(); ++i) {
        const bytes_view x = key(i);
        const bytes_view y = cached_key.get_element_bytes(material_schema, i);
        if (same_bytes(x, y)) {
            continue;
        }
        if (key_bytes_decide[i] || velmora::compare(column_type(i), x, y) != 0) {
            return false;
        }
    }
    return true;
}

template <typename K>
void merge_tree_iterator::cache_key(const K& key) {
    if (fixed_key_size == 0) {
        std::size_t total = 0;
        for (column_t i = 0; i < num_keys(); ++i) {
            const auto& info = material_schema.get_element_info(i);
            total = (total + info.mask) & ~std::size_t{info.mask};
            total += info.size != 0 ? info.size : detail::VARLEN_LENGTH_SIZE + key(i).size();
        }
        // Room for aligning the first element wherever the buffer starts.
        if (cached_key_data.size() < total + 15) {
            cached_key_data.resize(total + 15);
        }
    }
    std::byte* out = cached_key_data.data();
    for (column_t i = 0; i < num_keys(); ++i) {
        const auto& info = material_schema.get_element_info(i);
        const bytes_view value = key(i);
        out = material_tuple_cursor::align(out, info.mask);
        cached_key.set_element(i, out);
        if (info.size == 0) {
            detail::store_varlen_length(out, static_cast<uint32_t>(value.size()));
            out += detail::VARLEN_LENGTH_SIZE;
        }
        copy_bytes(out, value);
        out += value.size();
    }
    has_cached_key = true;
}

bool merge_tree_iterator::compare_levels(const queue_entry& lhs, const queue_entry& rhs) const {
    const std::size_t a = lhs.level_index;
    const std::size_t b = rhs.level_index;
    const int c = compare_keys([&](column_t i) { return get_key_column(a, i); },
                               [&](column_t i) { return get_key_column(b, i); });
    if (c != 0) {
        return c > 0;
    }
    const tx_timestamp ta = get_timestamp(a);
    const tx_timestamp tb = get_timestamp(b);
    if (ta != tb) {
        return ta < tb;
    }
    return a > b;
}

merge_tree_iterator::iterator_state merge_tree_iterator::check_fast_forward() const {
    if (queue.empty()) {
        return iterator_state::FAST_FORWARD;
    }
    if (is_memtable_level(current_level)) {
        return iterator_state::COMPARE;
    }
    // The segment's rows are in source order, so when its last row sorts
    // before the top's row all the rest do too.
    const level_state& level = get_level_state(current_level);
    const std::size_t top = get_next_level();
    const int c = compare_keys([&](column_t i) { return level.segment_last_key_column(i); },
                               [&](column_t i) { return get_key_column(top, i); });
    if (c != 0) {
        return c < 0 ? iterator_state::FAST_FORWARD : iterator_state::COMPARE;
    }
    const tx_timestamp last = level.segment_last_timestamp();
    const tx_timestamp other = get_timestamp(top);
    if (last != other) {
        return last > other ? iterator_state::FAST_FORWARD : iterator_state::COMPARE;
    }
    return current_level < top ? iterator_state::FAST_FORWARD : iterator_state::COMPARE;
}

merge_tree_iterator::queue_entry merge_tree_iterator::source_queue::replace_top(queue_entry entry) {
    const queue_entry top = c.front();
    const std::size_t n = c.size();
    std::size_t hole = 0;
    for (;;) {
        std::size_t child = 2 * hole + 1;
        if (child >= n) {
            break;
        }
        if (child + 1 < n && comp(c[child], c[child + 1])) {
            ++child;
        }
        if (!comp(entry, c[child])) {
            break;
        }
        c[hole] = c[child];
        hole = child;
    }
    c[hole] = entry;
    return top;
}

void merge_tree_iterator::switch_to_next_level(bool put_back) {
    if (queue.empty()) {
        // Put back, the current source would come straight out again.
        state = put_back ? iterator_state::FAST_FORWARD : iterator_state::FINISH;
        return;
    }
    if (put_back) {
        current_level = queue.replace_top(queue_entry{current_level}).level_index;
    } else {
        current_level = get_next_level();
        queue.pop();
    }
    state = check_fast_forward();
}

void merge_tree_iterator::next() {
    bool advanced;
    bool new_segment = false;
    if (is_memtable_level(current_level)) {
        advanced = get_memtable_state(current_level).get_next_tuple();
    } else {
        level_state& level = get_level_state(current_level);
        advanced = level.next_in_segment();
        if (!advanced) {
            advanced = level.start_segment();
            new_segment = true;
        }
    }
    if (!advanced) {
        switch_to_next_level(false);
        return;
    }
    if (new_segment) {
        state = check_fast_forward();
    }
    if (state == iterator_state::COMPARE && compare_levels(queue_entry{current_level}, queue.top())) {
        switch_to_next_level(true);
    }
}

inline void merge_tree_iterator::advance() {
    if (state == iterator_state::FAST_FORWARD && !is_memtable_level(current_level) &&
        get_level_state(current_level).next_in_segment()) {
        return;
    }
    next();
}

bool merge_tree_iterator::get_next(std::function<void(const tuple_view&)> consumer) {
    try {
        if (advance_pending) {
            advance_pending = false;
            advance();
        }
        while (state != iterator_state::FINISH) {
            if (is_memtable_level(current_level)) {
                mem_table::persistable::iterator& cursor = get_memtable_state(current_level);
                const auto key = [&](column_t i) { return cursor.key_column(material_schema, i); };
                if (cursor.timestamp() > tx_ts || is_cached_key(key)) {
                    next();
                    continue;
                }
                cache_key(key);
                if (cursor.is_tombstone()) {
                    next();
                    continue;
                }
                // The views point into the mem-table; the pin keeps it for the call.
                const mem_table::persistable::row_pin pin = cursor.read_tuple(material_schema, tuple);
                advance_pending = true;
                consumer(tuple);
                return true;
            }
            level_state& level = get_level_state(current_level);
            const auto key = [&](column_t i) { return level.key_column(i); };
            if (level.timestamp() > tx_ts || is_cached_key(key)) {
                advance();
                continue;
            }
            cache_key(key);
            if (level.is_tombstone()) {
                advance();
                continue;
            }
            level.read_tuple(picker, tuple);
            advance_pending = true;
            consumer(tuple);
            return true;
        }
    } catch (...) {
        state = iterator_state::FINISH;
        advance_pending = false;
        throw;
    }
    return false;
}

}  // namespace velmora::merge_tree
