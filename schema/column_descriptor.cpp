/*
 * Builds a named column by handing its attributes to column_info and keeping the name beside them,
 * and defines the two internal columns as constants.
 */
#include "schema/column_descriptor.h"

#include <utility>

namespace velmora::schema {

// The size comes from the type table, so a type without a row there throws while the base is
// built.
column_descriptor::column_descriptor(std::string name, corvane::corvane_type type, bool nullable)
    : column_info(type, nullable), name(std::move(name)) {}

// Takes the size as given with no table lookup, which lets the constants below use UNDEFINED.
column_descriptor::column_descriptor(std::string name, corvane::corvane_type type, tuple_size_t size, bool nullable,
                                     bool internal, precision_t precision, scale_t scale, length_t length,
                                     compression_method compression)
    : column_info(type, size, nullable, internal, precision, scale, length, compression), name(std::move(name)) {}

// The internal columns have no row in the type table, so their sizes are fixed here.
const column_descriptor column_descriptor::TX_TS("tx_ts", corvane::corvane_type::UNDEFINED, 8, false, true, 0, 0, 0,
                                                 compression_method::dynamic);
// Set up at program start, so static initialisers in other source files cannot rely on it being
// ready.
const column_descriptor column_descriptor::TOMBSTONE("tombstone", corvane::corvane_type::UNDEFINED, 1, false, true, 0,
                                                     0, 0, compression_method::dynamic);

}  // namespace velmora::schema
