// velmora::table_generator: the synthetic table of the table benchmark. Its
// schema is an INT64 key and `columns` value columns whose types cycle with the
// squares of their positions; row x is a fixed function of x and the column
// types, the same bytes on every run, compiler and machine. Not copyable (the
// assembler is built over the generator's own schema). One thread per generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "benchmark/generator/tuple_assembler.h"
#include "common/types.h"
#include "schema/descriptor.h"

namespace velmora {

namespace value_generator {

// The STRING value of row x: x mod 1024 copies of one alphanumeric character.
std::string get_string(uint64_t x);

// Appends the value of row x for a column of `type`, which must be the type of
// the assembler's next column (errors::error otherwise).
void append(tuple_assembler& assembler, corvane_type type, uint64_t x);

}  // namespace value_generator

class table_generator {
public:
    // "key" and "field0" .. "field<columns - 1>"; errors::error when the
    // columns do not fit a binary tuple.
    explicit table_generator(uint64_t columns);

    table_generator(const table_generator&) = delete;
    table_generator& operator=(const table_generator&) = delete;

    const schema::descriptor& get_schema() const noexcept { return schema; }

    // The binary tuple of row x.
    std::vector<std::byte> operator()(uint64_t x);

private:
    schema::descriptor schema;  // handed to the merge tree that receives the rows
    tuple_assembler assembler;  // over `schema`
};

}  // namespace velmora
