// A named column: the column's attributes and its name. Two descriptors are
// equal when their types, nullability and names are. TX_TS and TOMBSTONE are
// the internal columns every segment carries; they never enter a table schema.
#pragma once

#include <string>

#include "schema/column_info.h"

namespace velmora::schema {

struct column_descriptor : column_info {
    column_descriptor(std::string name, corvane::corvane_type type, bool nullable);
    column_descriptor(std::string name, corvane::corvane_type type, tuple_size_t size, bool nullable, bool internal,
                      precision_t precision, scale_t scale, length_t length, compression_method compression);

    bool operator==(const column_descriptor& other) const {
        return column_info::operator==(other) && name == other.name;
    }

    static const column_descriptor TX_TS;      // "tx_ts": the version timestamp of each row
    static const column_descriptor TOMBSTONE;  // "tombstone": whether the row version removes its key

    std::string name;  // the column's name, also the stem of its file names
};

}  // namespace velmora::schema
