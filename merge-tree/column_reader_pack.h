// The loaded column readers of one segment, in the slots of a column picker
// (or in schema order), with the segment's optional tombstone reader; reads one
// row out of them. A reader joins the pack only once it has loaded, so a failed
// load leaves the pack as it was. Belongs to one thread at a time; the views it
// hands out point into the readers' data and stay valid while the pack lives
// and is not cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/types.h"
#include "merge-tree/column_file_reader.h"
#include "merge-tree/column_picker.h"

namespace velmora::merge_tree {

class segment;

class column_reader_pack {
public:
    column_reader_pack() = default;
    column_reader_pack(column_reader_pack&&) noexcept = default;
    column_reader_pack& operator=(column_reader_pack&&) noexcept = default;
    column_reader_pack(const column_reader_pack&) = delete;
    column_reader_pack& operator=(const column_reader_pack&) = delete;
    ~column_reader_pack() = default;

    // Replaces the readers with the segment's columns 0..n-1 in schema order
    // (n - 1 is TX_TS when n is the column count plus one), then prepare_tombstone.
    void prepare(const segment& seg, uint32_t n);
    // Adds readers for the picker's slots from the current count up to n - 1;
    // an empty pack starts with the TX_TS reader of slot 0.
    void prepare_readers(const segment& seg, const column_picker& picker, uint32_t n);
    // Appends a reader for each listed column, in order.
    void prepare_readers(const segment& seg, const std::vector<uint32_t>& columns);
    // (Re)loads the tombstone reader when the segment has a tombstone column;
    // returns whether it has one.
    bool prepare_tombstone(const segment& seg);

    uint32_t num_readers() const { return static_cast<uint32_t>(readers.size()); }
    const column_reader& get_reader(uint32_t slot) const { return readers[slot]; }
    // Null when the segment has no tombstone column or it was not prepared.
    const column_reader* get_tombstone_reader() const { return tombstone_reader ? &*tombstone_reader : nullptr; }

    // Whether a tombstone reader exists and its byte at the row is not 0.
    bool is_tombstone(uint32_t row) const;

    // One value per listed slot; a slot and row past the readers are not checked.
    void read_tuple(uint32_t row, const std::vector<uint32_t>& slots, velmora::tuple_view& tuple) const;

    void clear();

private:
    // A reader of the file, loaded whole.
    static column_reader load(const column_file& file);

    std::vector<column_reader> readers;             // each loaded whole, in slot order
    std::optional<column_reader> tombstone_reader;  // the segment's "_tombstone" file
};

}  // namespace velmora::merge_tree
