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

probe probe_of(const entry& e) noexcept { return {e.tuple, e.tx_ts, e.prefix}; }

int compare_prefix(std::uint64_t a, std::uint64_t b) noexcept { return (b < a) - (a < b); }

// Entry `e` against the probe: negative when e sorts before it.
int compare_entry(const material_tuple_schema& schema, const entry& e, const probe& p) {
    if (e.prefix != p.prefix) {
        return compare_prefix(e.prefix, p.prefix);
    }
    const int c = velmora::compare(schema, e.tuple, p.tuple);
    return c != 0 ? c : velmora::compare(p.ts, e.tx_ts);
}

int compare_separator(const material_tuple_schema& schema, const node_separator& separator, const probe& p) {
    if (separator.prefix != p.prefix) {
        return compare_prefix(separator.prefix, p.prefix);
    }
    return compare(schema, separator, p.ts, p.tuple);
}

// Whether the new entry sorts strictly after the separator.
bool goes_right(const material_tuple_schema& schema, const node_separator& separator, const entry& e) {
    return compare_separator(schema, separator, probe_of(e)) < 0;
}

// Items the new right node takes from a full node: 16, or 15 when the new
// entry sorts strictly after item 16, so that ascending inserts leave the left
// node the fuller one.
std::size_t right_share(bool after_item_16) { return after_item_16 ? 15 : 16; }

// Splits a full leaf into it and `right`, which the caller allocated; returns
// the separator that goes up.
node_separator split_leaf(const material_tuple_schema& schema, leaf_node* leaf, leaf_node* right,
                          const entry& e) noexcept {
    const std::size_t m = right_share(compare_entry(schema, leaf->children[16], probe_of(e)) < 0);
    const std::size_t keep = NUM_CHILDREN_MAX - m;
    std::move(leaf->children + keep, leaf->children + NUM_CHILDREN_MAX, right->children);
    right->num_children = m;
    leaf->num_children = keep;
    right->next = leaf->next;
    leaf->next = right;
    return node_separator(leaf->get_last());
}

node_separator split_inner(const material_tuple_schema& schema, inner_node* node, inner_node* right,
                           const entry& e) noexcept {
    const std::size_t m = right_share(goes_right(schema, node->separators[16], e));
    const std::size_t keep = NUM_CHILDREN_MAX - m;
    std::copy(node->children + keep, node->children + NUM_CHILDREN_MAX, right->children);
    std::copy(node->separators + keep, node->separators + NUM_CHILDREN_MAX - 1, right->separators);
    right->num_children = m;
    node->num_children = keep;
    return node->separators[keep - 1];
}

// Makes room at position i of an inner node that is not full for the
// separator and the new right link that a split of link i produced.
void insert_link(inner_node* node, std::size_t i, const node_separator& separator, node_link right) noexcept {
    std::copy_backward(node->separators + i, node->separators + node->num_children - 1,
                       node->separators + node->num_children);
    std::copy_backward(node->children + i + 1, node->children + node->num_children,
                       node->children + node->num_children + 1);
    node->separators[i] = separator;
    node->children[i + 1] = right;
    ++node->num_children;
}

// The link the descent takes: the first separator not less than the pair of
// tuple and timestamp, else the last. Separators are sorted, so a binary
// search finds the same link as a scan from the left.
std::size_t choose_link(const material_tuple_schema& schema, const inner_node* node, const probe& p) {
    std::size_t low = 0;
    std::size_t high = node->num_children - 1;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (compare_separator(schema, node->separators[mid], p) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// The first slot whose entry is not less than the pair, or the count in use.
std::size_t first_not_less(const material_tuple_schema& schema, const leaf_node* leaf, const probe& p) {
    std::size_t low = 0;
    std::size_t high = leaf->num_children;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (compare_entry(schema, leaf->children[mid], p) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Puts the entry before the first entry not less than it.
const entry& leaf_insert(const material_tuple_schema& schema, leaf_node* leaf, entry&& e) noexcept {
    const std::size_t p = first_not_less(schema, leaf, probe_of(e));
    std::move_backward(leaf->children + p, leaf->children + leaf->num_children,
                       leaf->children + leaf->num_children + 1);
    leaf->children[p] = std::move(e);
    ++leaf->num_children;
    return leaf->children[p];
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
    entry e{ts, row.make_material_tuple(storage), row.is_key(), 0};
    e.prefix = key_prefix(schema, e.tuple.get_key().data);

    if (depth == 0) {
        auto leaf = std::make_unique<leaf_node>();
        root.leaf = leaf.get();
        first = leaf.release();
        depth = 1;
        return leaf_insert(schema, first, std::move(e));
    }

    // Every node a split needs is allocated before anything moves, so that a
    // failed allocation leaves the tree as it was.
    if (depth == 1) {
        leaf_node* leaf = root.leaf;
        if (!leaf->is_full()) {
            return leaf_insert(schema, leaf, std::move(e));
        }
        auto right = std::make_unique<leaf_node>();
        auto new_root = std::make_unique<inner_node>();
        const node_separator separator = split_leaf(schema, leaf, right.get(), e);
        new_root->num_children = 2;
        new_root->separators[0] = separator;
        new_root->children[0].leaf = leaf;
        new_root->children[1].leaf = right.get();
        root.inner = new_root.release();
        depth = 2;
        leaf_node* target = goes_right(schema, separator, e) ? right.get() : leaf;
        right.release();
        return leaf_insert(schema, target, std::move(e));
    }

    if (root.inner->is_full()) {
        auto right = std::make_unique<inner_node>();
        auto new_root = std::make_unique<inner_node>();
        const node_separator separator = split_inner(schema, root.inner, right.get(), e);
        new_root->num_children = 2;
        new_root->separators[0] = separator;
        new_root->children[0].inner = root.inner;
        new_root->children[1].inner = right.release();
        root.inner = new_root.release();
        ++depth;
    }

    inner_node* node = root.inner;
    for (std::size_t level = depth; ; --level) {
        const std::size_t i = choose_link(schema, node, probe_of(e));
        node_link child = node->children[i];
        if (level == 2) {
            leaf_node* leaf = child.leaf;
            if (leaf->is_full()) {
                auto right = std::make_unique<leaf_node>();
                const node_separator separator = split_leaf(schema, leaf, right.get(), e);
                insert_link(node, i, separator, node_link{.leaf = right.get()});
                if (goes_right(schema, separator, e)) {
                    leaf = right.get();
                }
                right.release();
            }
            return leaf_insert(schema, leaf, std::move(e));
        }
        inner_node* next = child.inner;
        if (next->is_full()) {
            auto right = std::make_unique<inner_node>();
            const node_separator separator = split_inner(schema, next, right.get(), e);
            insert_link(node, i, separator, node_link{.inner = right.get()});
            if (goes_right(schema, separator, e)) {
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
