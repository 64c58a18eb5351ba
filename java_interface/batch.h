// The batch of processBatch as Java writes it: an i32 record count, then per
// record an i32 operation (-1 removes, anything else upserts), an i32 size S,
// the row id's least and most significant halves (64 bits each) and S bytes
// (the key of a remove, the whole row of an upsert), little-endian. The whole
// framing is checked against the buffer's size before any record is applied.
// Plain functions over caller-owned bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/common/bytes_view.h"
#include "corvane/common/uuid.h"

namespace velmora::jni {

struct batch_record {
    static constexpr std::int32_t REMOVE = -1;
    static constexpr std::size_t HEADER_SIZE = 24;

    std::int32_t operation;
    corvane::uuid rowid;
    corvane::bytes_view bytes;  // points into the batch
};

// The records in order; none for a count of 0 or less. A count or record that
// does not fit the bytes throws errors::error and nothing is returned.
std::vector<batch_record> parse_batch(corvane::bytes_view batch);

}  // namespace velmora::jni
