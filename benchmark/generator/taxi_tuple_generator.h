// velmora::benchmark::taxi_tuple_generator: the 49-column taxi-rides table and
// the row of a trip id, every value a fixed function of the id (odd ids leave
// the twenty location columns NULL), the same bytes on every run, compiler and
// machine. Not copyable (the assembler is built over the generator's own
// schema). One thread per generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "benchmark/generator/tuple_assembler.h"
#include "schema/descriptor.h"

namespace velmora::benchmark {

class taxi_tuple_generator {
public:
    taxi_tuple_generator();

    taxi_tuple_generator(const taxi_tuple_generator&) = delete;
    taxi_tuple_generator& operator=(const taxi_tuple_generator&) = delete;

    // The binary tuple of the ride `trip_id`.
    std::vector<std::byte> make_random_tuple(uint32_t trip_id);

    const schema::descriptor* get_schema() const noexcept { return &schema; }

private:
    schema::descriptor schema;  // "trip_id" is the key and the only column that is not nullable
    tuple_assembler ta;         // over `schema`
};

}  // namespace velmora::benchmark
