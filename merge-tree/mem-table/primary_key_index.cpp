#include "merge-tree/mem-table/primary_key_index.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/compare.h"
#include "common/material_tuple_cursor.h"
#include "merge-tree/mem-table/key_prefix.h"

namespace velmora::merge_tree::mem_table {

namespace {

// The key bytes from `key` (walked by the schema) against the tuple's key elements.
int compare_key(const material_tuple_schema& schema, const std::byte* key, const material_tuple& tuple) {
    for (column_t i = 0; i < schema.num_fast_elements(); ++i) {
        const auto& info = schema.get_element_info(i);
        key = material_tuple_cursor::align(key, info.mask);
        const std::byte* other = tuple.get_element(i).get_data();
        int c;
        if (info.size != 0) {
            c = detail::compare_fixed(info.type, key, other);
            key += info.size;
        } else {
            c = detail::compare_varlen(info.type, key, other);
            key += detail::VARLEN_LENGTH_SIZE + detail::load_varlen_length(key);
        }
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

// What the tree is searched for: a tuple's key with a timestamp, and the key's prefix.
struct probe {
    const material_tuple& tuple;
    tx_timestamp ts;
    std::uint64_t prefix;
};

int compare_prefix(std::uint64_t a, std::uint64_t b) noexcept { return (b < a) - (a < b); }

// Entry `slot` of a leaf against the probe: negative when it sorts before it.
int compare_entry(const material_tuple_schema& schema, const leaf_node* leaf, std::size_t slot, const probe& p) {
    if (leaf->prefixes[slot] != p.prefix) {
        return compare_prefix(leaf->prefixes[slot], p.prefix);
    }
    const entry& e = leaf->children[slot];
    const int c = velmora::compare(schema, e.tuple, p.tuple);
    return c != 0 ? c : velmora::compare(p.ts, e.tx_ts);
}

int compare_separator(const material_tuple_schema& schema, const inner_node* node, std::size_t i, const probe& p) {
    if (node->prefixes[i] != p.prefix) {
        return compare_prefix(node->prefixes[i], p.prefix);
    }
    return compare(schema, node->separators[i], p.ts, p.tuple);
}

// The separator that goes up from a split, with its prefix.
struct separator_up {
    node_separator separator;
    std::uint64_t prefix;
};

// Whether the probe sorts strictly after the separator that went up.
bool goes_right(const material_tuple_schema& schema, const separator_up& up, const probe& p) {
    if (up.prefix != p.prefix) {
        return up.prefix < p.prefix;
    }
    return compare(schema, up.separator, p.ts, p.tuple) < 0;
}

// Items the new right node takes from a full node: 16, or 15 when the new
// entry sorts strictly after item 16, so that ascending inserts leave the left
// node the fuller one.
std::size_t right_share(bool after_item_16) { return after_item_16 ? 15 : 16; }

// Splits a full leaf into it and `right`, which the caller allocated; returns
// the separator that goes up.
separator_up split_leaf(const material_tuple_schema& schema, leaf_node* leaf, leaf_node* right,
                        const probe& p) noexcept {
    const std::size_t m = right_share(compare_entry(schema, leaf, 16, p) < 0);
    const std::size_t keep = NUM_CHILDREN_MAX - m;
    std::move(leaf->children + keep, leaf->children + NUM_CHILDREN_MAX, right->children);
    std::copy(leaf->prefixes + keep, leaf->prefixes + NUM_CHILDREN_MAX, right->prefixes);
    right->num_children = m;
    leaf->num_children = keep;
    right->next = leaf->next;
    leaf->next = right;
    return {node_separator(leaf->get_last()), leaf->prefixes[keep - 1]};
}

separator_up split_inner(const material_tuple_schema& schema, inner_node* node, inner_node* right,
                         const probe& p) noexcept {
    const std::size_t m = right_share(compare_separator(schema, node, 16, p) < 0);
    const std::size_t keep = NUM_CHILDREN_MAX - m;
    std::copy(node->children + keep, node->children + NUM_CHILDREN_MAX, right->children);
    std::copy(node->separators + keep, node->separators + NUM_CHILDREN_MAX - 1, right->separators);
    std::copy(node->prefixes + keep, node->prefixes + NUM_CHILDREN_MAX - 1, right->prefixes);
    right->num_children = m;
    node->num_children = keep;
    return {node->separators[keep - 1], node->prefixes[keep - 1]};
}

// A new root over two nodes.
void make_root(inner_node* root, const separator_up& up, node_link left, node_link right) noexcept {
    root->num_children = 2;
    root->separators[0] = up.separator;
    root->prefixes[0] = up.prefix;
    root->children[0] = left;
    root->children[1] = right;
}

// Makes room at position i of an inner node that is not full for the
// separator and the new right link that a split of link i produced.
void insert_link(inner_node* node, std::size_t i, const separator_up& up, node_link right) noexcept {
    const std::size_t n = node->num_children;
    std::copy_backward(node->separators + i, node->separators + n - 1, node->separators + n);
    std::copy_backward(node->prefixes + i, node->prefixes + n - 1, node->prefixes + n);
    std::copy_backward(node->children + i + 1, node->children + n, node->children + n + 1);
    node->separators[i] = up.separator;
    node->prefixes[i] = up.prefix;
    node->children[i + 1] = right;
    ++node->num_children;
}

// How many of the first n prefixes are below (or not above) `prefix`. The
// arrays are sorted, so that is where the run of equal prefixes starts (and
// ends). Counting every slot without a branch is cheaper than a binary search
// whose every step the processor mispredicts.
template <std::size_t N>
std::size_t count_below(const std::uint64_t (&prefixes)[N], std::size_t n, std::uint64_t prefix) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        count += static_cast<std::size_t>((i < n) & (prefixes[i] < prefix));
    }
    return count;
}

template <std::size_t N>
std::size_t count_not_above(const std::uint64_t (&prefixes)[N], std::size_t n, std::uint64_t prefix) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        count += static_cast<std::size_t>((i < n) & (prefixes[i] <= prefix));
    }
    return count;
}

// The first position in [0, n) whose item is not less than the probe, or n:
// the prefixes narrow it to the run of items with the probe's prefix, a
// binary search with whole comparisons (`less(i)`) finds it there.
template <std::size_t N, typename Less>
std::size_t lower_bound(const std::uint64_t (&prefixes)[N], std::size_t n, std::uint64_t prefix, Less less) {
    std::size_t low = count_below(prefixes, n, prefix);
    std::size_t high = count_not_above(prefixes, n, prefix);
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (less(mid)) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// The link the descent takes: the first separator not less than the probe,
// else the last.
std::size_t choose_link(const material_tuple_schema& schema, const inner_node* node, const probe& p) {
    return lower_bound(node->prefixes, node->num_children - 1, p.prefix, [&](std::size_t i) {
        return compare(schema, node->separators[i], p.ts, p.tuple) < 0;
    });
}

// The first slot whose entry is not less than the probe, or the count in use.
std::size_t first_not_less(const material_tuple_schema& schema, const leaf_node* leaf, const probe& p) {
    return lower_bound(leaf->prefixes, leaf->num_children, p.prefix, [&](std::size_t slot) {
        const entry& e = leaf->children[slot];
        const int c = velmora::compare(schema, e.tuple, p.tuple);
        return (c != 0 ? c : velmora::compare(p.ts, e.tx_ts)) < 0;
    });
}

// Asks for the cache lines of [p, p + size) ahead of their use, so that the
// misses of one node overlap instead of following one another.
void prefetch(const void* p, std::size_t size) noexcept {
    constexpr std::size_t LINE = 64;
    const auto* bytes = static_cast<const char*>(p);
    for (std::size_t offset = 0; offset < size; offset += LINE) {
        __builtin_prefetch(bytes + offset, 1);
    }
    __builtin_prefetch(bytes + size - 1, 1);
}

// What a visit of a node reads, bar the separators (read on a tie of prefixes
// only): the count, the prefixes and the links.
void prefetch_node(const inner_node* node) noexcept {
    prefetch(node, offsetof(inner_node, separators));
    prefetch(node->children, sizeof(node->children));
}

// All of a leaf: an insert shifts the entries after the new one.
void prefetch_node(const leaf_node* leaf) noexcept { prefetch(leaf, sizeof(leaf_node)); }

// Puts the entry before the first entry not less than it.
const entry& leaf_insert(const material_tuple_schema& schema, leaf_node* leaf, entry&& e, const probe& p) noexcept {
    const std::size_t slot = first_not_less(schema, leaf, p);
    const std::size_t n = leaf->num_children;
    std::move_backward(leaf->children + slot, leaf->children + n, leaf->children + n + 1);
    std::copy_backward(leaf->prefixes + slot, leaf->prefixes + n, leaf->prefixes + n + 1);
    leaf->children[slot] = std::move(e);
    leaf->prefixes[slot] = p.prefix;
    ++leaf->num_children;
    return leaf->children[slot];
}

}  // namespace

int compare(const material_tuple_schema& schema, const node_separator& separator, tx_timestamp ts,
            const material_tuple& tuple) {
    const int c = compare_key(schema, separator.key.data, tuple);
    return c != 0 ? c : velmora::compare(ts, separator.tx_ts);
}

primary_key_index::~primary_key_index() { release(root, depth); }

void primary_key_index::release(node_link link, std::size_t depth) noexcept {
    if (depth == 0) {
        return;
    }
    if (depth == 1) {
        delete link.leaf;
        return;
    }
    for (std::size_t i = 0; i < link.inner->num_children; ++i) {
        release(link.inner->children[i], depth - 1);
    }
    delete link.inner;
}

const entry& primary_key_index::insert(tx_timestamp ts, const parsed_tuple& row, std::byte* storage) {
    const material_tuple_schema& schema = row.get_material_schema();
    auto* array = element_arrays.allocate_array<material_tuple::element>(schema.num_elements());
    entry e{ts, row.make_material_tuple(storage, array), row.is_key()};
    // The probe refers to the tuple's element array, which stays where it is
    // when the entry moves.
    const probe p{e.tuple, ts, key_prefix(schema, e.tuple.get_key().data)};

    if (depth == 0) {
        auto leaf = std::make_unique<leaf_node>();
        root.leaf = leaf.get();
        first = leaf.release();
        depth = 1;
        return leaf_insert(schema, first, std::move(e), p);
    }

    // Every node a split needs is allocated before anything moves, so that a
    // failed allocation leaves the tree as it was.
    if (depth == 1) {
        leaf_node* leaf = root.leaf;
        if (!leaf->is_full()) {
            return leaf_insert(schema, leaf, std::move(e), p);
        }
        auto right = std::make_unique<leaf_node>();
        auto new_root = std::make_unique<inner_node>();
        const separator_up up = split_leaf(schema, leaf, right.get(), p);
        make_root(new_root.get(), up, node_link{.leaf = leaf}, node_link{.leaf = right.get()});
        root.inner = new_root.release();
        depth = 2;
        leaf_node* target = goes_right(schema, up, p) ? right.get() : leaf;
        right.release();
        return leaf_insert(schema, target, std::move(e), p);
    }

    if (root.inner->is_full()) {
        auto right = std::make_unique<inner_node>();
        auto new_root = std::make_unique<inner_node>();
        const separator_up up = split_inner(schema, root.inner, right.get(), p);
        make_root(new_root.get(), up, root, node_link{.inner = right.release()});
        root.inner = new_root.release();
        ++depth;
    }

    inner_node* node = root.inner;
    prefetch_node(node);
    for (std::size_t level = depth;; --level) {
        const std::size_t i = choose_link(schema, node, p);
        node_link child = node->children[i];
        if (level == 2) {
            leaf_node* leaf = child.leaf;
            prefetch_node(leaf);
            if (leaf->is_full()) {
                auto right = std::make_unique<leaf_node>();
                const separator_up up = split_leaf(schema, leaf, right.get(), p);
                insert_link(node, i, up, node_link{.leaf = right.get()});
                if (goes_right(schema, up, p)) {
                    leaf = right.get();
                }
                right.release();
            }
            return leaf_insert(schema, leaf, std::move(e), p);
        }
        inner_node* next = child.inner;
        prefetch_node(next);
        if (next->is_full()) {
            auto right = std::make_unique<inner_node>();
            const separator_up up = split_inner(schema, next, right.get(), p);
            insert_link(node, i, up, node_link{.inner = right.get()});
            if (goes_right(schema, up, p)) {
                next = right.get();
            }
            right.release();
        }
        node = next;
    }
}

search_result<std::reference_wrapper<const entry>> primary_key_index::search(tx_timestamp read_ts,
                                                                             const material_tuple_schema& schema,
                                                                             const material_tuple& key) const {
    if (depth == 0) {
        return std::monostate{};
    }
    const probe p{key, read_ts, key_prefix(schema, key.get_key().data)};
    node_link link = root;
    for (std::size_t level = depth; level > 1; --level) {
        link = link.inner->children[choose_link(schema, link.inner, p)];
    }
    // The descent lands on the leaf holding the first entry not less than the
    // pair of key and read timestamp: the newest version not after the read
    // timestamp when it has the key.
    const leaf_node* leaf = link.leaf;
    const std::size_t slot = first_not_less(schema, leaf, p);
    if (slot < leaf->num_children && velmora::compare(schema, leaf->children[slot].tuple, key) == 0) {
        const entry& e = leaf->children[slot];
        if (e.tombstone) {
            return tombstone_t{};
        }
        return std::cref(e);
    }
    return std::monostate{};
}

}  // namespace velmora::merge_tree::mem_table
