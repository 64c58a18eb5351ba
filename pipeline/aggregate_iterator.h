// Groups the rows of a source iterator by the values of the group columns and
// yields one row of aggregate results per group, in ascending key order. The
// first get_next drains the whole source into memory; every later call hands
// on and frees one group. A failure while draining is kept and thrown again by
// every later call, so a partial result is never mistaken for a whole one. A
// narrow key of fixed-width columns is looked up in a cache of recent groups first.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/abstract_iterator.h"
#include "common/flat_tuple.h"
#include "pipeline/aggregate_function.h"
#include "pipeline/aggregate_value.h"
#include "pipeline/group_cache.h"
#include "schema/descriptor.h"
#include "utils/bitset.h"

namespace velmora::pipeline {

class aggregate_iterator final : public abstract_iterator {
public:
    // The order of group keys, element j under the type of the group schema's
    // column j, in key order. A NULL element orders before every value and
    // equals another NULL, and values follow velmora::compare, so keys equal by
    // value (-0.0 and 0.0, DECIMAL 1.5 and 1.50, any two NaNs) are one group.
    struct tuple_comparator {
        using is_transparent = void;

        // The order of one key element's values.
        using element_order = int (*)(bytes_view, bytes_view);
        // One key element: its index in the key and the order of its column's type.
        struct key_element {
            std::uint32_t element;
            element_order order;
        };

        // Throws errors::error "Unimplemented for these types" for a type without an order.
        explicit tuple_comparator(const schema::descriptor& schema);

        std::vector<key_element> elements;  // the group schema's key positions in order, with their orders

        bool operator()(const tuple_view& a, const tuple_view& b) const { return compare(a, b) < 0; }
        bool operator()(const flat_tuple& a, const tuple_view& b) const { return compare(a.as_view(), b) < 0; }
        bool operator()(const tuple_view& a, const flat_tuple& b) const { return compare(a, b.as_view()) < 0; }
        bool operator()(const flat_tuple& a, const flat_tuple& b) const {
            return compare(a.as_view(), b.as_view()) < 0;
        }

        int compare(const tuple_view& a, const tuple_view& b) const;
    };

    using map_t = std::map<flat_tuple, aggregate_tuple, tuple_comparator>;

    // `group_schema` has one key column per set bit of `group_set`, in position
    // order, with the types of the source's columns there; every function's
    // source index lies inside the source rows. A group set of length zero
    // makes one group of every row that exists even for an empty source.
    // Throws errors::error for a null source or a group schema that does not
    // match the group set.
    aggregate_iterator(std::unique_ptr<abstract_iterator> source, utils::bitset group_set,
                       schema::descriptor group_schema, std::vector<std::unique_ptr<aggregate_function>> functions);
    ~aggregate_iterator() override;

    bool get_next(std::function<void(const tuple_view&)> consumer) override;

private:
    // One state per function, each initialized by its function.
    void initialize(aggregate_tuple& tuple) const;
    // Folds every row of the source into its group.
    void aggregate();
    // The per-row step of aggregate().
    void add_row(const tuple_view& row);
    // The group of the row's key, created and initialized when it is new.
    map_t::iterator find_or_add(const tuple_view& row);

    std::unique_ptr<abstract_iterator> source;                  // the rows aggregated; owned
    utils::bitset group_set;                                    // set bits: the group columns of a source row
    schema::descriptor group_schema;                            // one key column per group column
    std::vector<std::unique_ptr<aggregate_function>> functions;  // one per aggregate call, in call order
    map_t data;                                                 // the groups not yet handed on
    std::vector<combined_buffer> extra_result_buffers;          // behind the output values, reused per group
    bool aggregated = false;                                    // the source has been drained
    std::exception_ptr failure;                                 // why the drain failed, thrown again
    std::vector<std::size_t> group_positions;                   // the set bits of group_set, ascending
    tuple_view key;                                             // the current row's key, reused per row
    std::unique_ptr<group_cache<map_t::iterator>> cache;        // while draining a narrow key: recent groups
};

}  // namespace velmora::pipeline
