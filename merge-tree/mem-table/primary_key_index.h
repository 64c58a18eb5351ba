// The B+ tree that orders a mem-table's entries by key ascending and, within a
// key, by timestamp descending; of two equal (key, timestamp) entries the one
// inserted later comes first. Fan-out 32, nodes split top-down before the
// descent enters them. Invariants: separator i of an inner node is the greatest
// entry under link i; the leaves form a chain from `first` in entry order.
// No lock of its own: one writer at a time, readers ordered against it by the
// owning persistable's lock. Nodes are freed only when the index is destroyed,
// and so are the entries' element arrays, which the index places side by side
// in a slab of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/material_tuple.h"
#include "common/material_tuple_schema.h"
#include "common/types.h"
#include "merge-tree/mem-table/entry.h"
#include "merge-tree/mem-table/slab.h"
#include "merge-tree/parsed_tuple.h"
#include "merge-tree/search_result.h"

namespace velmora::merge_tree::mem_table {

inline constexpr std::size_t NUM_CHILDREN_MAX = 32;

// What an inner node keeps of an entry: its timestamp and where its key bytes start.
struct node_separator {
    tx_timestamp tx_ts = 0;
    material_tuple::key key;

    node_separator() = default;
    explicit node_separator(const entry& e) noexcept : tx_ts(e.tx_ts), key(e.tuple.get_key()) {}
};

struct leaf_node;
struct inner_node;

// Which member is valid follows from the depth of the node's level.
union node_link {
    leaf_node* leaf;
    inner_node* inner;
};

// Beside its entries and separators each node keeps their key prefixes
// (key_prefix.h) in one compact array, so that a search reads few cache lines
// and rarely the key bytes themselves.
struct leaf_node {
    std::size_t num_children = 0;               // slots in use, 1 to 32 once linked
    std::uint64_t prefixes[NUM_CHILDREN_MAX];   // of the entries' keys
    entry children[NUM_CHILDREN_MAX];           // in entry order
    leaf_node* next = nullptr;          // the leaf to the right

    bool is_full() const noexcept { return num_children == NUM_CHILDREN_MAX; }
    const entry& get_last() const noexcept { return children[num_children - 1]; }
};

struct inner_node {
    std::size_t num_children = 0;                       // links in use, 2 to 32
    std::uint64_t prefixes[NUM_CHILDREN_MAX - 1];       // of the separators' keys
    node_separator separators[NUM_CHILDREN_MAX - 1];    // num_children - 1 in use
    node_link children[NUM_CHILDREN_MAX];

    bool is_full() const noexcept { return num_children == NUM_CHILDREN_MAX; }
};

// Negative, zero or positive as the separator sorts before, equals or sorts
// after the pair of the tuple's key and `ts`.
int compare(const material_tuple_schema& schema, const node_separator& separator, tx_timestamp ts,
            const material_tuple& tuple);

class primary_key_index {
public:
    // A position in the leaf chain; a null leaf is the end.
    class iterator {
    public:
        iterator() = default;
        iterator(const leaf_node* leaf, std::size_t index) noexcept : leaf(leaf), index(index) {}

        const entry& operator*() const noexcept { return leaf->children[index]; }
        const entry* operator->() const noexcept { return &leaf->children[index]; }
        iterator& operator++() noexcept {
            if (++index >= leaf->num_children) {
                leaf = leaf->next;
                index = 0;
            }
            return *this;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept {
            return a.leaf == b.leaf && a.index == b.index;
        }

    protected:
        const leaf_node* leaf = nullptr;
        std::size_t index = 0;
    };

    primary_key_index() = default;
    ~primary_key_index();
    primary_key_index(const primary_key_index&) = delete;
    primary_key_index& operator=(const primary_key_index&) = delete;

    // Builds the row's material tuple at `storage` and links it in. On failure
    // the tree stays valid without the row (splits already made stay).
    const entry& insert(tx_timestamp ts, const parsed_tuple& row, std::byte* storage);

    // The newest version of `key` not after `read_ts`; never upcoming_t.
    search_result<std::reference_wrapper<const entry>> search(tx_timestamp read_ts,
                                                              const material_tuple_schema& schema,
                                                              const material_tuple& key) const;

    iterator begin() const noexcept { return iterator(first, 0); }
    iterator end() const noexcept { return iterator(nullptr, 0); }

    std::size_t get_depth() const noexcept { return depth; }
    node_link get_root() const noexcept { return root; }
    const leaf_node* get_first() const noexcept { return first; }

    static void release(node_link link, std::size_t depth) noexcept;

private:
    slab element_arrays;          // of all entries, lent to their tuples
    std::size_t depth = 0;        // 0 empty, 1 the root is a leaf
    node_link root{nullptr};      // by depth
    leaf_node* first = nullptr;   // head of the leaf chain
};

}  // namespace velmora::merge_tree::mem_table
