// Anything the server can open and scan: a named table with a schema and a
// projection pipeline over its rows at a read timestamp. The name and id are
// set by the owner before the table is shared; the table's own kind says what
// it locks, so distinct pipelines over one table may run on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/abstract_iterator.h"
#include "common/identifier.h"
#include "common/types.h"
#include "schema/descriptor.h"
#include "utils/bitset.h"

namespace velmora {

class abstract_table {
public:
    virtual ~abstract_table() = default;

    // The table's schema, valid as long as the table.
    virtual const schema::descriptor& get_schema() const = 0;

    // A new iterator over the rows visible at `ts` (versions newer than `ts` are
    // not), each row holding the columns whose bits are set in `columns`, in
    // increasing column order. It may keep the table's resources alive.
    virtual std::unique_ptr<abstract_iterator> get_projection_pipeline(tx_timestamp ts,
                                                                       const utils::bitset& columns) = 0;

    void set_name(const std::string& new_name) { name = new_name; }
    const std::string& get_name() const { return name; }
    void set_id(const table_id_t& new_id) { id = new_id; }
    const table_id_t& get_id() const { return id; }

    abstract_table(const abstract_table&) = delete;
    abstract_table& operator=(const abstract_table&) = delete;

protected:
    abstract_table() = default;

private:
    std::string name;  // the table's name
    table_id_t id{};   // the table's id
};

}  // namespace velmora
